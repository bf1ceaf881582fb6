// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QThread>

#include "servicebook/history.hpp"

namespace servicepane {

// What the window knows of its service history, for the UI thread to show.
struct HistoryState {
    // Off: the run touches no store at all (--no-history).
    enum class Phase { Opening, Open, Failed, Off };
    Phase phase = Phase::Opening;
    std::string store;   // the store as messages name it, once known
    std::string reason;  // why it cannot be used, while Failed
    // An open or a call failed and the store has not opened well since: a
    // re-open under way does not yet make it usable.
    bool failed = false;
    // A record that the store did not take, told until the next one is begun.
    std::string lost;
};

// The window's service history: the store, opened and re-opened on a thread
// of its own, where every call the UI thread wants made runs in turn, so
// that none of them ever runs on the UI thread. Workers of operations call
// the store on their own threads, through get().
//
// Shared by the window and its workers; any thread may use it.
class HistoryAccess {
public:
    // Starts the thread, and on it the opening of `location` (empty: the
    // default SQLite file); with none, no store is opened, ever, and every
    // job is handed a null store. `stop` ends a wait for the store that it
    // turns true during (the technician's Stop), as History::open says.
    HistoryAccess(std::optional<std::string> location, servicebook::History::Client client,
                  std::function<bool()> stop = {});
    ~HistoryAccess();
    HistoryAccess(const HistoryAccess&) = delete;
    HistoryAccess& operator=(const HistoryAccess&) = delete;

    HistoryState state() const;

    // Opens `location` anew after what is queued; with none, the location
    // last opened: how the technician's "Try Again" and a store that failed
    // during an operation come back.
    void reopen();
    void reopen(std::string location);
    // A call failed with `error`: the store reads as failed, and is opened
    // again at once, so that a connection lost to a server is mended before
    // the next operation.
    void broken(const servicebook::HistoryError& error);

    // A record could not be completed: `text` says which, and that it reads
    // as interrupted. clear_lost() once the technician moves on.
    void note_lost(std::string text);
    void clear_lost();

    // The store once any open queued before this call has ended; throws the
    // HistoryError that the open ended with. Blocks: never on the UI thread.
    std::shared_ptr<servicebook::History> get() const;

    // Runs `job` on the history thread after what is queued, with the store
    // as it is then (null when it could not be opened). A job handles its
    // own HistoryError, and calls broken() with it.
    using Job = std::function<void(const std::shared_ptr<servicebook::History>& history)>;
    void post(Job job);

    // Ends the thread once the jobs queued so far have run (a record waiting
    // for its outcome among them), waiting at most `limit` for it; a job still
    // running then (a server that does not answer) ends on its own later.
    // Jobs posted afterwards are dropped. On the thread that made this; the
    // destructor lets the thread end without waiting for it.
    void close(std::chrono::milliseconds limit);

    struct State;

private:
    std::shared_ptr<State> state_;
    QPointer<QThread> thread_;  // null once it has ended and been deleted
};

}  // namespace servicepane
