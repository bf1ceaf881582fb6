// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "cellgate/failure_kind.hpp"
#include "servicebook/history.hpp"
#include "console.hpp"
#include "render.hpp"
#include "request.hpp"

namespace vx7kcli {

// The run's service history, opened while the ports open: a port waits for
// it only once its own port is open, before it asks its pack anything.
class HistoryAccess {
public:
    HistoryAccess() = default;  // the run records nothing
    explicit HistoryAccess(std::shared_future<std::shared_ptr<servicebook::History>> opening)
        : opening_(std::move(opening))
    {
    }

    // Null when the run records nothing. Throws the servicebook::HistoryError
    // of a store that could not be opened, to every port that asks.
    servicebook::History* get() const { return opening_ ? opening_->get().get() : nullptr; }
    // Whether the run records, without waiting for the store.
    bool records() const { return opening_.has_value(); }

private:
    std::optional<std::shared_future<std::shared_ptr<servicebook::History>>> opening_;
};

// The exit status of a run that ended with a failure of `kind`: the
// stopping signal's (interrupt_status) for a stop, 4 for the history's
// failure (the stop's, when a stop cut the wait for a row not yet begun),
// and 1 for the pack's, the line's and every other failure.
int exit_status(cellgate::FailureKind kind, bool history_row_begun);

// One port's whole run, on the calling thread (one that a port may live on,
// cellgate/serial_port.hpp says which): the port opened, the request's
// procedure, the port closed and released; with a history, the procedure's
// record, begun before the pack is asked anything (for a command that only
// reads the pack, once it has been read: RecordedRun::begin_beside) and
// completed with its outcome. Every failure ends up in the outcome; nothing
// is thrown.
Outcome run_port(const Request& request, const std::string& port, std::size_t slot, Console& console,
                 const HistoryAccess& access);

}  // namespace vx7kcli
