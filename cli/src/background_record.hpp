// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <future>
#include <optional>

#include "cellgate/battery_vx_interface.hpp"
#include "cellgate/progress.hpp"
#include "frame/battery_data.hpp"
#include "port_run.hpp"
#include "request.hpp"
#include "servicebook/history.hpp"

namespace vx7kcli {

// Commands that only read the pack: identify, strings, bootloader, log and
// lverb.
bool reads_only(Command command);

// The record of a command that only reads the pack, begun on a thread of its
// own as soon as the store is open, while the pack is asked its first
// questions: a whole process pays for opening the store beside the line
// instead of before it. Nothing the pack is sent changes it, so nothing need
// wait for the row; the caller joins the row before anything of the
// command's result is kept or told, and the row's start is the command's.
class BackgroundRecord {
public:
    using Begin = std::function<servicebook::Recording(servicebook::History&, servicebook::HistoryTime started)>;

    // Starts the begin at once. `battery` is the one the command runs on,
    // `context` the one it would run with.
    BackgroundRecord(const HistoryAccess& access, Begin begin, const cellgate::BatteryVxInterface& battery,
                     const cellgate::Context& context);
    // Waits for the begin, joined or not.
    ~BackgroundRecord();
    BackgroundRecord(const BackgroundRecord&) = delete;
    BackgroundRecord& operator=(const BackgroundRecord&) = delete;

    // `context` with a look at the first identification, whose identity the
    // record takes, as a HistoryWatch would have taken it.
    const cellgate::Context& context() const { return context_; }

    // Waits for the row and hands it the identity read so far. Once only.
    // Throws the servicebook::HistoryError of a store that could not be
    // opened or could not take the row.
    servicebook::Recording join();
    // The store; set once joined.
    servicebook::History* history() const { return history_; }

private:
    const cellgate::BatteryVxInterface& battery_;
    cellgate::Context context_;
    std::optional<data::BatteryRecord> identity_;  // on the command's thread only
    servicebook::History* history_ = nullptr;      // written by the begin, read after join()
    std::future<servicebook::Recording> begun_;
};

}  // namespace vx7kcli
