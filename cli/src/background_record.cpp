// SPDX-License-Identifier: Apache-2.0
#include "background_record.hpp"

#include <chrono>
#include <utility>

namespace vx7kcli {

// A command missing from this list falls to the default and counts as one that may change the
// pack.
bool reads_only(Command command)
{
    switch (command) {
    case Command::Identify:
    case Command::Strings:
    case Command::Bootloader:
    case Command::Log:
    case Command::Lverb:
        return true;
    default:
        return false;
    }
}

BackgroundRecord::BackgroundRecord(const HistoryAccess& access, Begin begin,
                                   const cellgate::BatteryVxInterface& battery, const cellgate::Context& context)
    : battery_(battery)
{
    // Taken before the thread starts, so the time spent opening the store does not shift the row's
    // start.
    const servicebook::HistoryTime started = std::chrono::system_clock::now();
    begun_ = std::async(std::launch::async, [this, access, begin = std::move(begin), started] {
        servicebook::History* history = access.get();
        servicebook::Recording recording = begin(*history, started);
        history_ = history;
        return recording;
    });
    context_.cancel = context.cancel;
    context_.progress = [this, inner = context.progress](const cellgate::Progress& progress) {
        // The total is optional, so it is tested before it is dereferenced.
        const bool identified =
            progress.phase == cellgate::Phase::Identify && progress.total && progress.done == *progress.total;
        // Only the first completed identification is kept; later ones still reach the inner
        // callback.
        if (identified && !identity_)
            identity_ = battery_.battery.snapshot();
        if (inner)
            inner(progress);
    };
}

BackgroundRecord::~BackgroundRecord()
{
    if (begun_.valid())
        begun_.wait();
}

servicebook::Recording BackgroundRecord::join()
{
    // Rethrows what the begin threw and leaves the future invalid, which is why the destructor
    // tests valid() before it waits.
    servicebook::Recording recording = begun_.get();
    if (identity_)
        recording.identified(*identity_);
    return recording;
}

}  // namespace vx7kcli
