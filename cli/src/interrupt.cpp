// SPDX-License-Identifier: Apache-2.0
#include "interrupt.hpp"

#include <atomic>
#include <csignal>

namespace vx7kcli {

namespace {

// Written by the handlers, read by the port threads: lock-free, so that the
// handlers may touch them.
std::atomic<int> stop_signal{0};
std::atomic<bool> hangup{false};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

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

#ifdef SIGHUP
// A hangup never ends the program at once: a second one is the same loss of
// the terminal, told again.
extern "C" void on_hangup(int)
{
    hangup.store(true);
    std::signal(SIGHUP, on_hangup);
}
#endif

}  // namespace

void install_interrupt_handlers()
{
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
#ifdef SIGHUP
    // Run under nohup, a hangup is ignored altogether, as it asked.
    if (std::signal(SIGHUP, on_hangup) == SIG_IGN)
        std::signal(SIGHUP, SIG_IGN);
#endif
#ifdef SIGPIPE
    // A reader that goes away (| head, | grep -m1) takes the output with it,
    // not the run: the write fails with EPIPE, and the console says so.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool stop_requested()
{
    return stop_signal.load() != 0;
}

bool hung_up()
{
    return hangup.load();
}

bool interrupted()
{
    return stop_requested() || hung_up();
}

int interrupt_status()
{
    if (const int signal = stop_signal.load(); signal != 0)
        return 128 + signal;
#ifdef SIGHUP
    if (hung_up())
        return 128 + SIGHUP;
#endif
    return 0;
}

}  // namespace vx7kcli
