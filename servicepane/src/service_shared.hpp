// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "arriving_records.hpp"
#include "cellgate/battery_vx_interface.hpp"
#include "console_log.hpp"
#include "history_access.hpp"
#include "frame/battery_data.hpp"
#include "identpane/ui_handoff.hpp"
#include "job_window.hpp"
#include "pack_facts.hpp"
#include "progress_board.hpp"

namespace servicepane {

namespace detail {

// What the service window and its workers hold together; it lives until
// the last of them lets go, so a worker never reaches into a destroyed
// window for any of it.
struct ServiceShared {
    ServiceShared(std::shared_ptr<const void> base, data::BatteryData& battery, cellgate::BatteryVxInterface& link,
                  std::shared_ptr<ConsoleLog> console, std::shared_ptr<identpane::UiHandoff> handoff)
        : base(std::move(base)), battery(battery), link(link), console(std::move(console)), handoff(std::move(handoff))
    {
    }

    std::shared_ptr<const void> base;  // keeps `battery` and `link` alive
    data::BatteryData& battery;
    cellgate::BatteryVxInterface& link;
    std::shared_ptr<ConsoleLog> console;
    std::shared_ptr<identpane::UiHandoff> handoff;

    ProgressBoard progress;
    ArrivingRecords records;  // of the running log download
    PackFacts facts;          // what the running job's procedures told
    std::atomic<bool> stop{false};

    // The service history, set on the UI thread before any worker starts;
    // `recording` is the History tab's setting, read as each operation starts.
    std::shared_ptr<HistoryAccess> history;
    std::atomic<bool> recording{false};

    // The window while it exists; read only inside handed-over operations,
    // which run on the UI thread and only while the window exists.
    JobWindow* window = nullptr;

    // Set on the UI thread when an operation starts, cleared by its worker
    // as its very last step.
    void set_working(bool value)
    {
        {
            std::lock_guard lock(mutex_);
            working_ = value;
        }
        changed_.notify_all();
    }
    bool working() const
    {
        std::lock_guard lock(mutex_);
        return working_;
    }
    // True when no operation runs any more, false when `limit` passed first.
    bool wait_idle(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return !working_; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool working_ = false;
};

}  // namespace detail
}  // namespace servicepane
