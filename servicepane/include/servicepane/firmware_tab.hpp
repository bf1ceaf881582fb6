// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QWidget>

#include "servicepane/service_window.hpp"
#include "servicepane/servicepane_export.h"

class QLabel;
class QPushButton;

namespace servicepane {

// The Firmware tab: the page file is checked whole and the bootloader asked
// on a worker before anything changes; the technician confirms; then the
// erase, the pages, the restart and a new identification.
class SERVICEPANE_EXPORT FirmwareTab : public QWidget {
public:
    explicit FirmwareTab(ServiceWindow& window);

    QPushButton* button_update_firmware() const { return button_update_firmware_; }
    QLabel* label_page_file() const { return label_page_file_; }
    StatusRow& status() { return status_; }

    void set_enabled(bool enabled);
    // Does nothing while the service area is not enabled.
    void start();
    // Another pack is identified: the file chosen for the one before goes.
    void clear();

private:
    ServiceWindow& window_;
    QPushButton* button_update_firmware_ = nullptr;
    QLabel* label_page_file_ = nullptr;
    StatusRow status_;
};

}  // namespace servicepane
