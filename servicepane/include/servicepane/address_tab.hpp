// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QWidget>

#include "servicepane/tab_host.hpp"
#include "servicepane/servicepane_export.h"

class QLineEdit;
class QPushButton;

namespace servicepane {

// The Address tab: the new MDB unit address, checked and confirmed on the
// UI thread, then stored and read back on a worker.
class SERVICEPANE_EXPORT AddressTab : public QWidget {
public:
    explicit AddressTab(TabHost& host);

    QLineEdit* edit_unit_id() const { return edit_unit_id_; }
    QPushButton* button_change_address() const { return button_change_address_; }
    StatusRow& status() { return status_; }

    void set_enabled(bool enabled);
    // Does nothing while the service area is not enabled.
    void start();

private:
    TabHost& host_;
    QLineEdit* edit_unit_id_ = nullptr;
    QPushButton* button_change_address_ = nullptr;
    StatusRow status_;
};

}  // namespace servicepane
