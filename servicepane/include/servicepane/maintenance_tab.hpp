// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QWidget>

#include "cellgate/procedures.hpp"
#include "servicepane/tab_host.hpp"
#include "servicepane/servicepane_export.h"

class QPushButton;

namespace servicepane {

// The Maintenance tab: each command changes the pack, so each asks first,
// and each reports what the pack said.
class SERVICEPANE_EXPORT MaintenanceTab : public QWidget {
public:
    explicit MaintenanceTab(TabHost& host);

    QPushButton* button_act_to_flash() const { return button_act_to_flash_; }
    QPushButton* button_reset() const { return button_reset_; }
    QPushButton* button_init_soc() const { return button_init_soc_; }
    QPushButton* button_init_counter() const { return button_init_counter_; }
    QPushButton* button_of(cellgate::Maintenance command) const;
    StatusRow& status() { return status_; }

    void set_enabled(bool enabled);
    // Does nothing while the service area is not enabled.
    void start(cellgate::Maintenance command);

private:
    TabHost& host_;
    QPushButton* button_act_to_flash_ = nullptr;
    QPushButton* button_reset_ = nullptr;
    QPushButton* button_init_soc_ = nullptr;
    QPushButton* button_init_counter_ = nullptr;
    StatusRow status_;
};

}  // namespace servicepane
