#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QString>

#include "cellgate/battery_vx_interface.hpp"
#include "cellgate/progress.hpp"
#include "servicepane/operation.hpp"

namespace servicepane {

class ServiceWindow;
namespace detail {
struct ServiceShared;
}

// What an operation's body has on its worker thread: the battery interface,
// the port to open, the context that carries its progress to the window and
// its stop request, and the way to the window.
class Worker {
public:
    Worker(std::shared_ptr<detail::ServiceShared> shared, std::string port);

    cellgate::BatteryVxInterface& link() const;
    const std::string& port() const { return port_; }
    const cellgate::Context& context() const { return context_; }

    // Runs `operation` with the window on the UI thread and waits for it.
    // Throws identpane::WindowGone when the window is gone. `operation` must not use
    // the window after a modal dialog of its own has returned.
    void on_window(std::function<void(ServiceWindow&)> operation);

    // Asks the technician on the UI thread; false when declined or when the
    // window is gone.
    bool confirm(const QString& title, const QString& text, const QString& accept);

    // Runs `body` on a new thread as the operation that the window has just
    // begun, shows its failure, hands the end to the window and clears the
    // working state as its last step.
    static void start(std::shared_ptr<detail::ServiceShared> shared, Operation operation, std::string port,
                      std::function<void(Worker&)> body);

private:
    std::shared_ptr<detail::ServiceShared> shared_;
    std::string port_;
    cellgate::Context context_;
};

}  // namespace servicepane
