#include "worker.hpp"

#include <exception>
#include <optional>
#include <utility>

#include <QThread>

#include "message_boxes.hpp"
#include "service_shared.hpp"
#include "servicepane/service_window.hpp"

namespace servicepane {

Worker::Worker(std::shared_ptr<detail::ServiceShared> shared, std::string port)
    : shared_(std::move(shared)), port_(std::move(port))
{
    // The shared block outlives the context, which only the worker uses.
    detail::ServiceShared* state = shared_.get();
    context_.progress = [state](const cellgate::Progress& progress) { state->progress.post(progress); };
    context_.cancel = [state] { return state->stop.load(); };
}

cellgate::BatteryVxInterface& Worker::link() const
{
    return shared_->link;
}

void Worker::on_window(std::function<void(ServiceWindow&)> operation)
{
    detail::ServiceShared* state = shared_.get();
    shared_->handoff->run([state, &operation] {
        if (!state->window)
            throw identpane::WindowGone{};
        operation(*state->window);
    });
}

bool Worker::confirm(const QString& title, const QString& text, const QString& accept)
{
    bool accepted = false;
    try {
        on_window([&](ServiceWindow& window) { accepted = window.confirm(title, text, accept); });
    } catch (const identpane::WindowGone&) {
        return false;
    }
    return accepted;
}

void Worker::start(std::shared_ptr<detail::ServiceShared> shared, Operation operation, std::string port,
                   std::function<void(Worker&)> body)
{
    // Nobody joins the thread: the window may go while it runs, and the
    // worker then ends on its own. Qt must have started the thread that a
    // port lives on, hence QThread. Its object is deleted on the UI thread
    // once the thread has finished.
    QThread* thread = QThread::create([shared = std::move(shared), operation, port = std::move(port),
                                       body = std::move(body)]() mutable {
        std::optional<QString> failure;
        bool stopped = false;
        {
            Worker worker(shared, std::move(port));
            try {
                body(worker);
            } catch (const identpane::WindowGone&) {
                // Nothing left to show it in.
            } catch (const cellgate::Cancelled& error) {
                failure = QString::fromStdString(error.what());
                stopped = true;
            } catch (const std::exception& error) {
                failure = QString::fromStdString(error.what());
            } catch (...) {
                failure = QStringLiteral("the operation failed for an unknown reason");
            }
        }
        detail::ServiceShared* state = shared.get();
        try {
            if (failure)
                state->handoff->run([state, operation, stopped, &failure] {
                    if (state->window)
                        state->window->fail(operation, *failure, stopped);
                });
            state->handoff->run([state, operation] {
                if (state->window)
                    state->window->finish(operation);
            });
        } catch (const identpane::WindowGone&) {
        }
        state->set_working(false);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

}  // namespace servicepane
