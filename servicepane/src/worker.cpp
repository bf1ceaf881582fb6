// SPDX-License-Identifier: Apache-2.0
#include "worker.hpp"

#include <exception>
#include <optional>
#include <utility>

#include <QThread>

#include "cellgate/failure_kind.hpp"
#include "frame/thread_name.hpp"
#include "history_access.hpp"
#include "message_boxes.hpp"
#include "service_shared.hpp"

namespace servicepane {

namespace {

// Ends every failure the history causes in the window.
constexpr const char* RECORDING_REMEDY =
    "turn off recording in the History tab, or mend the store, and start the operation again";

// The operation's progress and stop request, through the shared block, which
// outlives the context that only the worker uses.
cellgate::Context window_context(detail::ServiceShared* state)
{
    return {
        .progress = [state](const cellgate::Progress& progress) { state->progress.post(progress); },
        .cancel = [state] { return state->stop.load(); },
    };
}

}  // namespace

Worker::Worker(std::shared_ptr<detail::ServiceShared> shared, std::string port,
               std::shared_ptr<HistoryAccess> history)
    : shared_(std::move(shared)),
      history_(std::move(history)),
      run_(shared_->link, std::move(port), window_context(shared_.get()),
           {.remedy = RECORDING_REMEDY, .store_failed = [access = history_](const servicebook::HistoryError& error) {
                if (access)
                    access->broken(error);
            }}),
      told_(shared_->facts, [this] { return run_.context().observer; }),
      context_(run_.context())
{
    context_.observer = &told_;
}

Worker::~Worker() = default;

cellgate::BatteryVxInterface& Worker::link() const
{
    return shared_->link;
}

void Worker::show_record(std::string_view bytes)
{
    shared_->records.post(bytes);
}

void Worker::on_window(std::function<void()> operation)
{
    detail::ServiceShared* state = shared_.get();
    shared_->handoff->run([state, &operation] {
        if (!state->window)
            throw identpane::WindowGone{};
        operation();
    });
}

bool Worker::confirm(const QString& title, const QString& text, const QString& accept)
{
    bool accepted = false;
    try {
        detail::ServiceShared* state = shared_.get();
        on_window([&] { accepted = state->window->confirm(title, text, accept); });
    } catch (const identpane::WindowGone&) {
        return false;
    }
    return accepted;
}

void Worker::start(std::shared_ptr<detail::ServiceShared> shared, Operation operation, std::string port,
                   std::function<void(Worker&)> body)
{
    // Nobody joins the thread: the window may go while it runs, and the
    // worker then ends on its own. A QThread, for the port (docs/threads.md).
    // Its object is deleted on the UI thread once the thread has finished.
    // Read here, on the UI thread: the setting as it was when the operation began.
    std::shared_ptr<HistoryAccess> history = shared->recording ? shared->history : nullptr;
    QThread* thread = QThread::create([shared = std::move(shared), operation, port = std::move(port),
                                       history = std::move(history), body = std::move(body)]() mutable {
        std::optional<QString> failure;
        bool stopped = false;
        std::string record_lost;
        QString told_at_end;
        {
            Worker worker(shared, std::move(port), std::move(history));
            std::exception_ptr error;
            try {
                body(worker);
            } catch (...) {
                error = std::current_exception();
            }
            // The port is let go, and the record completed, before anything is shown.
            record_lost = worker.end(error);
            told_at_end = worker.told_at_end_;
            try {
                if (error)
                    std::rethrow_exception(error);
            } catch (const identpane::WindowGone&) {
                // Nothing left to show it in.
            } catch (const servicebook::HistoryError& caught) {
                // Written before the pack is changed: the change was not made.
                failure = QString::fromStdString(worker.history_failure(caught));
            } catch (const std::exception& caught) {
                failure = QString::fromStdString(caught.what());
                stopped = cellgate::failure_kind(caught) == cellgate::FailureKind::Stopped;
            } catch (...) {
                failure = QStringLiteral("the operation failed for an unknown reason");
            }
        }
        detail::ServiceShared* state = shared.get();
        try {
            if (failure && !record_lost.empty())
                *failure += QStringLiteral("; ") + QString::fromStdString(record_lost);
            if (failure)
                state->handoff->run([state, operation, stopped, &failure] {
                    if (state->window)
                        state->window->fail(operation, *failure, stopped);
                });
            else if (!record_lost.empty())
                state->handoff->run([state, &record_lost] {
                    if (state->window)
                        state->window->record_lost(QString::fromStdString(record_lost));
                });
            state->handoff->run([state, operation] {
                if (state->window)
                    state->window->finish(operation);
            });
            if (!failure && !told_at_end.isEmpty())
                state->handoff->run([state, &told_at_end] {
                    if (state->window)
                        show_info(state->window->dialog_parent(), told_at_end);  // the window may be gone once it returns
                });
        } catch (const identpane::WindowGone&) {
        }
        state->set_working(false);
    });
    frame::name_thread(*thread, "pw-operation");
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

}  // namespace servicepane
