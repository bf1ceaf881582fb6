// SPDX-License-Identifier: Apache-2.0
#include "interrupt.hpp"

#include <atomic>
#include <csignal>

namespace vx7kcli {

namespace {

// Written by the handler, read by the port threads: lock-free, so that the
// handler may touch it.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_stop_signal(int signal)
{
    int none = 0;
    if (!stop_signal.compare_exchange_strong(none, signal)) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    std::signal(signal, on_stop_signal);  // where the system resets handlers on delivery
}

}  // namespace

void install_interrupt_handlers()
{
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
#ifdef SIGHUP
    // A closed terminal or session is a stop like any other.
    std::signal(SIGHUP, on_stop_signal);
#endif
#ifdef SIGPIPE
    // A reader that goes away (| head, | grep -m1) takes the output with it,
    // not the run: the write fails with EPIPE, and the console says so.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool interrupted()
{
    return stop_signal.load() != 0;
}

int interrupt_status()
{
    const int signal = stop_signal.load();
    return signal == 0 ? 0 : 128 + signal;
}

}  // namespace vx7kcli
