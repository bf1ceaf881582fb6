// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QString>

#include "frame/battery_data.hpp"
#include "servicepane/servicepane_export.h"

class QComboBox;
class QLabel;
class QObject;
class QProgressBar;
class QPushButton;
class QWidget;

namespace servicepane {

class HistoryLines;
class PackState;
class PortChoice;

// The identification area's additions: the whole port name, the capacity,
// the full firmware name, when the values shown were read and whether they
// still hold, the identification's step beside its progress bar, what
// stopped the last identification, the offer to recover a pack that answered
// but could not be identified, and, below the read-at line, the history's
// lines. It owns these widgets and what it knows of the identification; what
// it needs of the window it is handed.
class SERVICEPANE_EXPORT IdentityDetails {
public:
    // What the details ask of the window they serve.
    struct Window {
        // The identification window's widgets they sit beside.
        QComboBox* chooser = nullptr;
        QPushButton* button_refresh = nullptr;
        QProgressBar* progressbar = nullptr;
        PortChoice* ports = nullptr;
        std::function<data::BatteryRecord()> record;
        std::function<bool()> identifying;
        // What stopped the last identification; empty when nothing did.
        std::function<std::string()> identification_failure;
        // Its port opened, and the pack did not answer as its firmware would.
        std::function<bool()> identification_failed_at_pack;
        // The port the identification window chose.
        std::function<std::string()> current_port;
        // The running job, the pack shown and its firmware, as told so far.
        std::function<const PackState&()> pack_state;
        // A service operation runs; the service history holds the pack off.
        std::function<bool()> working;
        std::function<bool()> history_blocks;
        // The pack `serial` is shown: what the tabs said of another one goes.
        std::function<void(const std::string& serial)> pack_shown;
        // The identification's row in the service history.
        std::function<void()> record_identification_start;
        std::function<void()> record_identification_end;
        std::function<void()> retry_history;
        // "Recover Firmware...": the Firmware tab's recovery.
        std::function<void()> recover;
        // The Firmware tab's status line, which tells an unfinished update too.
        std::function<QLabel&()> firmware_status;
        // The window's other texts of the pack, its port or its file.
        std::function<std::vector<QLabel*>()> other_pack_texts;
    };

    // On `header`, at their own places; every handler runs while `receiver` exists.
    IdentityDetails(QWidget& header, QObject* receiver, Window window);
    ~IdentityDetails();
    IdentityDetails(const IdentityDetails&) = delete;
    IdentityDetails& operator=(const IdentityDetails&) = delete;

    QLabel* label_port_name = nullptr;      // the whole chosen port name, right of "Look for Ports"
    QLabel* label_capacity = nullptr;       // "Capacity: 200Ah"
    QLabel* label_firmware_name = nullptr;  // "Firmware: mcu_app 1.2.3.4"
    QLabel* label_read_at = nullptr;        // when the values shown were read, and whether they still hold
    QLabel* label_identify_step = nullptr;  // beside the identification's progress bar
    QLabel* label_identify_failure = nullptr;  // what stopped the last identification, until the next one
    // Below it, for a pack that answered but could not be identified: the
    // way to recover its firmware, which has the focus once the box is closed.
    QPushButton* button_recover = nullptr;
    QLabel* label_recover = nullptr;
    // Below the read-at line: an unfinished firmware update of the pack
    // shown, and a service history that cannot be used, with "Try Again".
    std::unique_ptr<HistoryLines> history_lines;

    // The identify button was clicked.
    void identification_clicked();
    // Each refresh run: every addition follows the record and the identification.
    void refresh();

    // A pack is identified, and the port it was identified on has not gone
    // away since.
    bool values_current() const;
    // An operation read the values shown anew.
    void values_read_now();
    // The pack on the port whose identification failed may have its
    // firmware recovered now.
    bool recovery_possible() const;
    // The header offers that recovery.
    bool recovery_offered() const { return recovery_offered_; }
    // A recovery identified `port`'s pack.
    void recovered(const std::string& port);
    // The port the values shown were read on, and that it went away.
    const std::string& identified_port() const { return identified_port_; }
    void identified_port_gone() { stale_ = true; }
    // The port whose last identification failed, while it stays chosen.
    const std::string& failed_port() const { return failed_port_; }

    // The unfinished update of the pack shown; none: the line goes.
    void show_unfinished_update(const std::optional<std::string>& text);
    // The same from the last update on `port`, for a pack that could not be
    // identified there.
    void show_unfinished_update_on(const std::string& port, const std::optional<std::string>& text);

    // The labels that show a text of the pack's, or of its port or file.
    std::vector<QLabel*> pack_texts() const;

private:
    // An identification just ended: its outcome is taken in; true when it
    // identified a pack.
    bool take_identification_end(const data::BatteryRecord& record);
    void stamp_values();
    // Another pack shown, or none, or another port chosen.
    void follow_pack_shown(const data::BatteryRecord& record);
    void show_port_line();
    void show_pack_values(const data::BatteryRecord& record, bool identified_now);
    QString read_at_text() const;
    void show_identify_step();
    void offer_recovery();
    void show_identify_failure(const data::BatteryRecord& record);
    void fit_pack_texts();

    QWidget& header_;
    Window window_;

    // The values shown: when they were read and on which port; stale once
    // that port went away.
    std::optional<QDateTime> read_at_;
    std::string identified_port_;
    bool stale_ = false;
    bool identification_pending_ = false;
    // The port whose last identification failed, while it stays chosen.
    std::string failed_port_;
    // What stopped the last identification, as shown; empty when nothing did.
    QString identify_failure_;
    // That identification's port opened, and its pack did not answer as
    // its firmware would: it may answer only its bootloader.
    bool pack_failed_ = false;
    bool recovery_offered_ = false;
    std::optional<std::string> unfinished_update_;
};

}  // namespace servicepane
