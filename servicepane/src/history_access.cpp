// SPDX-License-Identifier: Apache-2.0
#include "history_access.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include <QDeadlineTimer>
#include <QObject>
#include <QThread>

#include "frame/thread_name.hpp"

namespace servicepane {

struct HistoryAccess::State {
    servicebook::History::Client client;
    std::function<bool()> stop;

    mutable std::mutex guard;  // everything below
    mutable std::condition_variable changed;
    std::deque<std::function<void()>> queue;
    bool closing = false;
    bool ended = false;
    bool off = false;
    int opens_pending = 0;
    std::string location;
    std::shared_ptr<servicebook::History> history;
    std::optional<servicebook::HistoryError> error;
    HistoryState shown;

    // Queues an open of `where`; caller holds `guard`.
    void queue_open(std::string where)
    {
        if (off)
            return;
        ++opens_pending;
        shown.phase = HistoryState::Phase::Opening;
        queue.push_back([this, where = std::move(where)] { open(where); });
        changed.notify_all();
    }

    // On the history thread.
    void open(const std::string& where)
    {
        std::shared_ptr<servicebook::History> opened;
        std::optional<servicebook::HistoryError> failure;
        try {
            opened = servicebook::History::open(where, client, stop);
        } catch (const servicebook::HistoryError& caught) {
            failure = caught;
        }
        std::shared_ptr<servicebook::History> replaced;  // let go of outside the guard
        const std::lock_guard lock(guard);
        replaced = std::exchange(history, opened);
        location = where;
        error = failure;
        --opens_pending;
        if (opens_pending == 0) {
            shown.phase = failure ? HistoryState::Phase::Failed : HistoryState::Phase::Open;
            shown.store = failure ? failure->store() : opened->name();
            shown.reason = failure ? failure->reason() : std::string();
            shown.failed = failure.has_value();
            // A journal refused or set aside, told until the technician moves on.
            if (opened && !opened->journal_notice().empty())
                shown.lost = "Service history: " + opened->journal_notice() + ".";
        }
        changed.notify_all();
    }

    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(guard);
                changed.wait(lock, [this] { return closing || !queue.empty(); });
                if (queue.empty())
                    break;
                job = std::move(queue.front());
                queue.pop_front();
            }
            job();
        }
        std::shared_ptr<servicebook::History> last;
        const std::lock_guard lock(guard);
        last = std::move(history);
        ended = true;
        changed.notify_all();
    }
};

HistoryAccess::HistoryAccess(std::optional<std::string> location, servicebook::History::Client client,
                             std::function<bool()> stop)
    : state_(std::make_shared<State>())
{
    state_->client = std::move(client);
    state_->stop = std::move(stop);
    {
        const std::lock_guard lock(state_->guard);
        if (location) {
            state_->location = *location;
            state_->queue_open(std::move(*location));
        } else {
            state_->off = true;
            state_->shown.phase = HistoryState::Phase::Off;
        }
    }
    // Any kind of thread would do: the store's connection lives on the
    // store's own thread, and calls from here only wait for it. A QThread
    // for close()'s bounded wait and its deletion once it has ended; it
    // holds what it uses, so that one held up by a server that does not
    // answer may end on its own later.
    thread_ = QThread::create([state = state_] { state->run(); });
    frame::name_thread(*thread_, "pw-history");
    QObject::connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
    thread_->start();
}

HistoryAccess::~HistoryAccess()
{
    // The last holder may be a worker, or the history thread itself, once
    // the window is gone: it only lets the thread end, and waits for nothing.
    {
        const std::lock_guard lock(state_->guard);
        state_->closing = true;
    }
    state_->changed.notify_all();
}

HistoryState HistoryAccess::state() const
{
    const std::lock_guard lock(state_->guard);
    return state_->shown;
}

void HistoryAccess::reopen()
{
    const std::lock_guard lock(state_->guard);
    if (!state_->closing)
        state_->queue_open(state_->location);
}

void HistoryAccess::reopen(std::string location)
{
    const std::lock_guard lock(state_->guard);
    if (state_->closing)
        return;
    state_->location = location;
    state_->queue_open(std::move(location));
}

void HistoryAccess::broken(const servicebook::HistoryError& error)
{
    const std::lock_guard lock(state_->guard);
    if (state_->closing)
        return;
    state_->shown.store = error.store();
    state_->shown.reason = error.reason();
    state_->shown.failed = true;
    state_->queue_open(state_->location);
}

void HistoryAccess::note_lost(std::string text)
{
    const std::lock_guard lock(state_->guard);
    state_->shown.lost = std::move(text);
}

void HistoryAccess::clear_lost()
{
    const std::lock_guard lock(state_->guard);
    state_->shown.lost.clear();
}

std::shared_ptr<servicebook::History> HistoryAccess::get() const
{
    std::unique_lock lock(state_->guard);
    state_->changed.wait(lock, [this] { return state_->opens_pending == 0 || state_->ended; });
    if (state_->error)
        throw *state_->error;
    if (!state_->history)
        throw servicebook::HistoryError(state_->location.empty() ? "(default)" : state_->location,
                                     state_->off ? "nothing is recorded in this run" : "the window is closing");
    return state_->history;
}

void HistoryAccess::post(Job job)
{
    const std::lock_guard lock(state_->guard);
    if (state_->closing)
        return;
    State* state = state_.get();
    state_->queue.push_back([state, job = std::move(job)] {
        std::shared_ptr<servicebook::History> history;
        {
            const std::lock_guard inner(state->guard);
            history = state->history;
        }
        job(history);
    });
    state_->changed.notify_all();
}

void HistoryAccess::close(std::chrono::milliseconds limit)
{
    {
        const std::lock_guard lock(state_->guard);
        state_->closing = true;
    }
    state_->changed.notify_all();
    // Waits for the thread's end, not for its last job: it lets go of the
    // store on its way out, and the store's connection and thread must not
    // outlive the program's Qt.
    if (thread_)
        thread_->wait(QDeadlineTimer(limit));
}

}  // namespace servicepane
