// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <QString>

#include "frame/battery_data.hpp"
#include "servicepane/operation.hpp"
#include "servicepane/pack_state.hpp"
#include "servicepane/servicepane_export.h"

class QLabel;
class QObject;
class QProgressBar;
class QPushButton;
class QWidget;

namespace servicepane {

class Worker;
namespace detail {
struct ServiceShared;
}

// How the window shows the progress and the outcome of one operation, next
// to the buttons that start it: a step text, which keeps the outcome once
// the operation is over, a bar and a Stop button, shown while it runs.
struct StatusRow {
    QLabel* text = nullptr;
    QProgressBar* bar = nullptr;
    QPushButton* stop = nullptr;
};

// All a tab of the service window has of the window: the pack shown and
// what is known of it, the running job, a way to start an operation and a
// way to tell its outcome. Every call is on the UI thread.
class SERVICEPANE_EXPORT TabHost {
public:
    virtual ~TabHost();

    // The window, as the parent of the tab's boxes and choosers.
    virtual QWidget* window_widget() const = 0;
    // Receives the tabs' signals; it goes when the window does.
    virtual QObject* receiver() const = 0;

    // The pack as the identification area shows it.
    virtual data::BatteryRecord pack() const = 0;
    // The running job and the pack's firmware, with every fact told so far.
    virtual const PackState& pack_state() = 0;
    // A pack is identified, its values are current and nothing runs.
    virtual bool service_enabled() const = 0;
    // The last identification on the chosen port failed, and nothing runs:
    // its pack may answer only its bootloader, and an update recovers it.
    virtual bool recovery_possible() const = 0;
    // What stopped that identification, as the identification area says it.
    virtual std::string identify_failure() const = 0;

    // Starts `operation`: `body` runs on a worker, with the port chosen.
    virtual void begin(Operation operation, std::function<void(Worker&)> body) = 0;
    // Asks before harm; false when declined.
    virtual bool confirm(const QString& title, const QString& text, const QString& accept) = 0;

    // What `operation` brought back, in its status row, told to a screen reader.
    virtual void show_outcome(Operation operation, const QString& text) = 0;
    // The values shown were read just now, on the operation's port.
    virtual void values_read_now() = 0;
    // A recovery's closing identification read `pack` on `port`.
    virtual void recovered(const data::BatteryRecord& pack, const std::string& port) = 0;

    // What the window and its workers hold together: the arriving log
    // records and the service history's thread.
    virtual std::shared_ptr<detail::ServiceShared> shared() const = 0;
    // The History tab's store: the one named in its field.
    virtual void use_history_store() = 0;
};

}  // namespace servicepane
