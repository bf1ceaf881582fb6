// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QWidget>

#include "servicepane/tab_host.hpp"
#include "servicepane/servicepane_export.h"

class QPushButton;
class QTableWidget;

namespace servicepane {

// The String States tab: the states of strings 1 to 5, read on a worker
// into a table.
class SERVICEPANE_EXPORT StringsTab : public QWidget {
public:
    explicit StringsTab(TabHost& host);

    QPushButton* button_read_strings() const { return button_read_strings_; }
    QTableWidget* table_strings() const { return table_strings_; }
    StatusRow& status() { return status_; }

    void set_enabled(bool enabled);
    // Does nothing while the service area is not enabled.
    void start();
    // Another pack is identified: the states read of the one before go.
    void clear();

private:
    TabHost& host_;
    QPushButton* button_read_strings_ = nullptr;
    QTableWidget* table_strings_ = nullptr;
    StatusRow status_;
};

}  // namespace servicepane
