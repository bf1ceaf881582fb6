// SPDX-License-Identifier: Apache-2.0
#include "fan_out.hpp"

#include <future>
#include <memory>
#include <string>

#include <QThread>

#include "frame/thread_name.hpp"
#include "port_run.hpp"

namespace vx7kcli {

std::vector<Outcome> run_ports(const Request& request, Console& console, const HistoryAccess& history)
{
    const std::vector<std::string>& ports = request.ports;
    // Each thread hands its outcome over through a promise, a hand-off that
    // does not depend on how QThread::wait synchronises. QThreads, for the
    // ports (docs/threads.md).
    std::vector<std::promise<Outcome>> promises(ports.size());
    std::vector<std::unique_ptr<QThread>> threads;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        threads.emplace_back(QThread::create([&request, &ports, &promises, &console, &history, i] {
            promises[i].set_value(run_port(request, ports[i], i, console, history));
        }));
        frame::name_thread(*threads.back(), "vx7k-port-" + std::to_string(i + 1));
        threads.back()->start();
    }
    std::vector<Outcome> outcomes;
    for (std::size_t i = 0; i < ports.size(); ++i)
        outcomes.push_back(promises[i].get_future().get());
    for (const auto& thread : threads)
        thread->wait();
    return outcomes;
}

}  // namespace vx7kcli
