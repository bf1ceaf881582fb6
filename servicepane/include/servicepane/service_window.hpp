// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMessageBox>
#include <QPointer>
#include <QString>

#include "servicebook/history.hpp"
#include "cellgate/procedures.hpp"
#include "identpane/app_vx7k.hpp"
#include "servicepane/operation.hpp"
#include "servicepane/pack_state.hpp"
#include "servicepane/tab_host.hpp"
#include "servicepane/servicepane_export.h"

class QLabel;
class QAction;
class QMenu;
class QMenuBar;
class QObject;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QWidget;

namespace servicepane {

namespace detail {
struct ServiceShared;
}
class AddressTab;
class ConsoleLog;
class ConsolePanel;
class FirmwareTab;
class HistoryTab;
class IdentityDetails;
class LogTab;
class MaintenanceTab;
class StringsTab;
class PortChoice;
class Worker;

struct ServiceOptions {
    // Chosen at start, and listed even where the system does not list it
    // (a /dev/serial/by-id/... link). Empty: the port used last, if present.
    std::string port;
    // Keeps the port of every identification and operation for the next
    // start (QSettings).
    bool remember_port = true;
};

// The service history of one run, over the History tab's settings.
struct HistoryOptions {
    // The store (`--history-url`); empty: the one the setting names.
    std::string url;
    // Nothing is recorded, whatever the setting says (`--no-history`).
    bool off = false;
};

// packwarden's main window: the identification window, unchanged, and
// below it the service area with the address change, the firmware update,
// the log downloads, the string states, the maintenance commands and the
// service history, one tab each, and a console view. A tab owns its
// controls, laid out to grow with the window, its status row and its
// action; the window holds the identification area, the tabs and what
// they share: one operation at a time, its worker, its progress and its end.
//
// Each operation runs one procedure of cellgate on a worker thread, on a
// port opened for it and closed at its end; its widget operations are
// handed to the UI thread. While one runs (an identification included) no
// other starts, and the service area is enabled only while a pack is
// identified, its values are current and nothing runs. While the window
// records (the History tab's setting), every operation and identification
// leaves its row in the service history, and a store that cannot take it
// holds the pack off until it is mended or recording is turned off; no call
// to the store runs on the UI thread. A worker may outlive
// the window: it then finishes without touching it, and the window's
// destructor asks it to stop and waits a little for it, so that a transfer
// ends between two commands rather than in the middle of one.
//
// The tabs meet the window only through TabHost, which it is to them.
class SERVICEPANE_EXPORT ServiceWindow : public identpane::AppVX7K, private TabHost {
public:
    explicit ServiceWindow(QWidget* root, ServiceOptions options = {}, HistoryOptions history = {});
    ~ServiceWindow() override;

    // A port that another program holds says so, and which program when
    // that is known; any other port that would not open is "not available".
    QString port_failure_text(const QString& failure) const override;

    // Between the menu bar and the console panel: the identification area,
    // at its own places, and the service area below it, scrolled where the
    // screen is too small for them.
    QScrollArea* scroll_area = nullptr;
    QWidget* content = nullptr;
    // The identification area, its widgets at their own places; the content
    // shows it from its first row down to the last one in use, and the
    // service area takes the rest.
    QWidget* header = nullptr;

    // The identification area's additions beside and below it: the port's
    // whole name, the pack's values and when they were read, the
    // identification's step and failure, the recovery's offer and the
    // history's lines.
    std::unique_ptr<IdentityDetails> identity;
    QMenuBar* menu_bar = nullptr;  // every action of the window, with its key
    QAction* action_stop = nullptr;  // Esc
    QPushButton* button_console = nullptr;  // both at the menu bar's right
    QPushButton* button_about = nullptr;

    QTabWidget* tabs = nullptr;  // the service area
    QLabel* label_service_hint = nullptr;  // beside the tabs while nothing is identified

    // The tabs, in their order; each owns its controls, its status row and
    // its action.
    AddressTab* address_tab = nullptr;
    FirmwareTab* firmware_tab = nullptr;
    LogTab* log_tab = nullptr;
    StringsTab* strings_tab = nullptr;
    MaintenanceTab* maintenance_tab = nullptr;
    HistoryTab* history_tab = nullptr;

    ConsolePanel* console_panel = nullptr;  // hidden until asked for (F12)

    // The status row of the tab that runs `operation`.
    StatusRow& status_of(Operation operation);
    const StatusRow& status_of(Operation operation) const;
    // The button that starts `operation`, or null for one the window runs
    // from no button of its own (a bootloader check alone).
    QPushButton* operation_button(Operation operation) const;

    // Every key of the menu bar, one per line: "Ctrl+L\tPack: Download Log".
    QString keys_text() const;

    // A service operation runs (an identification is `identifying`).
    bool working() const;
    // A pack is identified, and the port it was identified on has not gone
    // away since.
    bool values_current() const;

    void toggle_console();
    // The History tab's store: the one named in its field, or the one it
    // could not open, again.
    void use_history_store() override;
    void retry_history();
    // Asks the running operation to stop before its next command line;
    // during a firmware transfer, whose stop leaves the pack without
    // firmware, asks the technician first.
    void stop_operation();
    // The status row of `operation` tells an outcome that leaves the pack
    // worse off, in the warning style.
    bool status_marked(Operation operation) const;

private:
    // What a worker hands over as its operation ends (detail::JobWindow).
    class JobEnds;

    // What the tabs have of the window.
    QWidget* window_widget() const override { return root; }
    QObject* receiver() const override { return shared_receiver(); }
    data::BatteryRecord pack() const override { return battery.snapshot(); }
    const PackState& pack_state() override;
    bool service_enabled() const override;
    bool recovery_possible() const override;
    std::string identify_failure() const override { return identification_failure(); }
    void begin(Operation operation, std::function<void(Worker&)> body) override;
    bool confirm(const QString& title, const QString& text, const QString& accept) override;
    void show_outcome(Operation operation, const QString& text) override;
    void values_read_now() override;
    void recovered(const data::BatteryRecord& pack, const std::string& port) override;
    std::shared_ptr<detail::ServiceShared> shared() const override { return shared_; }

    ServiceWindow(QWidget* root, ServiceOptions options, HistoryOptions history, std::shared_ptr<ConsoleLog> console);

    void build_identification_area();
    void build_service_area();
    void name_for_readers();
    void keep_placeholders_readable();
    void start_history();
    // From the destructor: a running identification's record reads as
    // interrupted, and what is queued for the store is given a little time.
    void close_history(bool may_wait);
    void build_menu_bar();
    QAction* press_on(QMenu* menu, const QString& text, QPushButton* button, const QString& keys = {});
    // The menu entry and key of `operation`'s row in the operations table.
    QAction* press_on(QMenu* menu, QPushButton* button, Operation operation);
    void show_keys();
    QObject* shared_receiver() const;

    void lay_out();
    void lay_out_content();
    // The header's rows in use, and the service area right below them.
    void fit_header();
    void show_about();

    void refresh_service();
    void refresh_progress();
    void refresh_history_state();
    void set_service_enabled();

    // An operation's failure and its end, as its worker hands them over.
    // `stopped`: it ended on the technician's request.
    void fail(Operation operation, const QString& message, bool stopped);
    void finish(Operation operation);
    // The question whether to stop the job (Esc, or closing the window),
    // closed as declined once the job has ended.
    void close_job_question();
    // Another pack is identified: what the tabs said of the one before goes.
    void clear_outcomes();
    // A record that the store did not take: told, since it reads as interrupted.
    void record_lost(const QString& message);

    // The History tab's records and the unfinished-update line, looked up
    // anew for the pack shown, off the UI thread.
    void reload_history();
    void reload_update_on_port(const std::string& port);
    void show_history(const std::string& serial, std::vector<servicebook::HistoryEntry> entries, bool more,
                      std::optional<std::string> unfinished);
    // The store cannot be used while the window records: nothing may be sent.
    bool history_blocks() const;
    void record_identification_start();
    void record_identification_end();

    bool close_requested();
    // What a stop of the transfer leaves, as the questions before one say it.
    static QString without_firmware_warning();
    void mark_status(Operation operation, bool warning);
    // The status row's outcome, unannounced: a failure's box speaks for it.
    void set_outcome(Operation operation, const QString& text);

    std::shared_ptr<detail::ServiceShared> shared_;
    std::unique_ptr<JobEnds> job_ends_;
    ServiceOptions options_;
    HistoryOptions history_options_;

    // The running job, the pack shown and its firmware: the facts told by
    // the job's procedures join it as the window reads it.
    PackState pack_state_;
    QPointer<QMessageBox> job_question_;  // while up
    std::vector<QWidget*> placeholder_fields_;  // the fields with a hint in grey
    bool outcome_shown_ = false;

    // The port chooser's list, the ports' descriptions and the port remembered.
    std::unique_ptr<PortChoice> port_choice_;

    int console_growth_ = 0;  // how much the window grew when the console opened

    // The row of the identification that runs; only the history thread
    // touches the recording.
    std::shared_ptr<std::optional<servicebook::Recording>> identification_record_;

};

}  // namespace servicepane
