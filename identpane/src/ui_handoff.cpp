// SPDX-License-Identifier: Apache-2.0
#include "identpane/ui_handoff.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>

namespace identpane {

namespace {

// One operation handed from a worker to the UI thread.
struct Ticket {
    explicit Ticket(std::function<void()> operation) : operation(std::move(operation)) {}

    std::function<void()> operation;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;  // it has run, or was dropped unrun
    bool ran = false;
    std::exception_ptr error;

    void finish(bool has_run, std::exception_ptr failure = {})
    {
        {
            std::lock_guard lock(mutex);
            finished = true;
            ran = has_run;
            error = std::move(failure);
        }
        done.notify_all();
    }
};

// Tells the receiver that operations are queued; the operations themselves
// travel through the queue and its mutex alone.
const QEvent::Type RUN_QUEUED = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

struct UiHandoff::State {
    // `receiver` is null once it is gone; it clears it and drops the queue,
    // under `gate`, as it is destroyed. So an operation queued while it was
    // set either runs or is dropped, and its worker learns which.
    std::mutex gate;
    QObject* receiver = nullptr;
    std::deque<std::shared_ptr<Ticket>> queue;
    int running = 0;  // UI thread only
};

namespace {

class Receiver final : public QObject {
public:
    Receiver(QObject* parent, std::shared_ptr<UiHandoff::State> state) : QObject(parent), state_(std::move(state))
    {
        std::lock_guard lock(state_->gate);
        state_->receiver = this;
    }

    ~Receiver() override
    {
        std::deque<std::shared_ptr<Ticket>> dropped;
        {
            std::lock_guard lock(state_->gate);
            state_->receiver = nullptr;
            dropped.swap(state_->queue);
        }
        for (const auto& ticket : dropped)
            ticket->finish(false);
    }

    void customEvent(QEvent*) override
    {
        // An operation may hold a message box open, and the window (this
        // object with it) may go meanwhile: nothing of `this` is used after
        // an operation unless it is still there.
        const QPointer<Receiver> self(this);
        const std::shared_ptr<UiHandoff::State> state = state_;
        while (self) {
            std::shared_ptr<Ticket> ticket;
            {
                std::lock_guard lock(state->gate);
                if (state->queue.empty())
                    return;
                ticket = std::move(state->queue.front());
                state->queue.pop_front();
            }
            std::exception_ptr error;
            ++state->running;
            try {
                ticket->operation();
            } catch (...) {
                error = std::current_exception();
            }
            --state->running;
            // The worker takes the error over whole: this thread keeps no
            // share in it once the worker may run on.
            ticket->finish(true, std::move(error));
        }
    }

private:
    std::shared_ptr<UiHandoff::State> state_;
};

}  // namespace

UiHandoff::UiHandoff() : state_(std::make_shared<State>()) {}

UiHandoff::~UiHandoff() = default;

std::shared_ptr<UiHandoff> UiHandoff::create(QObject* parent)
{
    std::shared_ptr<UiHandoff> handoff(new UiHandoff);
    new Receiver(parent, handoff->state_);
    return handoff;
}

void UiHandoff::run(std::function<void()> operation)
{
    auto ticket = std::make_shared<Ticket>(std::move(operation));
    bool here = false;
    {
        std::lock_guard lock(state_->gate);
        if (!state_->receiver)
            throw WindowGone{};
        here = state_->receiver->thread() == QThread::currentThread();
        if (!here) {
            state_->queue.push_back(ticket);
            QCoreApplication::postEvent(state_->receiver, new QEvent(RUN_QUEUED));
        }
    }
    if (here) {
        ticket->operation();
        return;
    }
    std::exception_ptr error;
    bool ran = false;
    {
        std::unique_lock lock(ticket->mutex);
        ticket->done.wait(lock, [&] { return ticket->finished; });
        error = std::move(ticket->error);
        ran = ticket->ran;
    }
    if (error)
        std::rethrow_exception(error);
    if (!ran)
        throw WindowGone{};
}

void UiHandoff::close()
{
    delete receiver();
}

bool UiHandoff::running() const
{
    return state_->running > 0;
}

QObject* UiHandoff::receiver() const
{
    std::lock_guard lock(state_->gate);
    return state_->receiver;
}

}  // namespace identpane
