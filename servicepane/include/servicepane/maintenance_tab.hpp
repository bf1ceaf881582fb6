// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <map>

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

    // One button for each maintenance command of the operations table, in its order.
    QPushButton* button_of(Operation command) const;
    StatusRow& status() { return status_; }

    void set_enabled(bool enabled);
    // Does nothing while the service area is not enabled.
    void start(Operation command);

private:
    TabHost& host_;
    std::map<Operation, QPushButton*> buttons_;
    StatusRow status_;
};

}  // namespace servicepane
