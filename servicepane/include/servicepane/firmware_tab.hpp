// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QWidget>

#include "servicepane/tab_host.hpp"
#include "servicepane/servicepane_export.h"

class QLabel;
class QPushButton;

namespace servicepane {

// The Firmware tab: the page file is checked whole and the bootloader asked
// on a worker before anything changes; the technician confirms; then the
// erase, the pages, the restart and a new identification. The same update
// recovers a pack that could not be identified but whose bootloader
// answers, as one whose update was cut off after its erase may.
class SERVICEPANE_EXPORT FirmwareTab : public QWidget {
public:
    explicit FirmwareTab(TabHost& host);

    QPushButton* button_update_firmware() const { return button_update_firmware_; }
    QPushButton* button_recover_firmware() const { return button_recover_firmware_; }
    // Shown once an update has run: the page file used last, without a chooser.
    QPushButton* button_same_file() const { return button_same_file_; }
    QLabel* label_page_file() const { return label_page_file_; }
    StatusRow& status() { return status_; }

    void set_enabled(bool enabled);
    void set_recovery_enabled(bool enabled);
    // Does nothing while the service area is not enabled.
    void start();
    // Does nothing unless the last identification on the chosen port failed
    // and nothing runs.
    void start_recovery();
    // The update, or the recovery where that is what can run, with `path`
    // (a page file dropped on the window); false when neither can run.
    bool start_with(const QString& path);
    // Another pack is identified: the file chosen for the one before goes.
    void clear();

private:
    QString choose_page_file();
    // `failure`: what stopped the identification of the pack to recover;
    // empty for an update of the pack identified.
    void run(const QString& path, const QString& failure);

    TabHost& host_;
    QPushButton* button_update_firmware_ = nullptr;
    QPushButton* button_recover_firmware_ = nullptr;
    QPushButton* button_same_file_ = nullptr;
    QLabel* label_page_file_ = nullptr;
    QString last_page_file_;  // proposed by the next chooser: Enter takes the same file again
    StatusRow status_;
};

}  // namespace servicepane
