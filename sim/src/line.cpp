// SPDX-License-Identifier: Apache-2.0
#include "line.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <thread>

#include <poll.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include "console.hpp"
#include "tally.hpp"
#include "terminal.hpp"

namespace vx7ksim {

namespace {

using Clock = std::chrono::steady_clock;

// On a pseudo-terminal unread bytes pile up where a serial line would lose
// them; past this many a client is not listening, and a trace line for it
// would only block the console or greet a late client with stale lines.
constexpr int max_unread_for_trace = 512;
// A line that never ends must not grow without bound; a console drops it.
constexpr std::size_t max_line = 1 << 20;

}  // namespace

Clock::duration line_time(int speed, std::size_t bytes)
{
    // Split so that no product overflows.
    constexpr long long bit_ns = 10'000'000'000LL;  // ten bits a byte, in nanoseconds at 1 bit/s
    const auto bits_per_second = static_cast<long long>(speed);
    const auto count = static_cast<long long>(bytes);
    const long long nanoseconds =
        count / bits_per_second * bit_ns +
        static_cast<long long>(static_cast<double>(count % bits_per_second) * bit_ns / bits_per_second);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nanoseconds));
}

Line::Line(Terminal& terminal, Tally& tally, const Options& options)
    : terminal_(terminal),
      tally_(tally),
      speed_(options.line_speed),
      trickle_interval_(options.trickle_interval),
      trace_interval_(options.trace_interval),
      adapter_timer_(options.ftdi_adapter)
{
    if (trace_interval_.count() > 0)
        trace_due_ = Clock::now() + trace_interval_;
    if (adapter_timer_)
        adapter_.emplace(*adapter_timer_);
}

std::chrono::milliseconds Line::adapter_timer() const
{
    if (!adapter_timer_)
        return std::chrono::milliseconds(0);
    return low_latency_requested_ ? Adapter::LOW_LATENCY : *adapter_timer_;
}

bool Line::wait_until(Clock::time_point due)
{
    for (;;) {
        const auto left = due - Clock::now();
        // poll counts in whole milliseconds; the last fraction is slept, which
        // keeps a paced line close to its speed and delays a stop by under 1 ms.
        const auto whole = std::chrono::floor<std::chrono::milliseconds>(left).count();
        if (whole <= 0 && left.count() > 0)
            std::this_thread::sleep_until(due);
        pollfd fd{terminal_.woken(), POLLIN, 0};
        const int n = ::poll(&fd, 1, static_cast<int>(std::clamp<long long>(whole, 0, 1000)));
        if (n > 0)
            return false;
        if (n < 0 && errno != EINTR)
            return false;
        if (n == 0 && Clock::now() >= due)
            return true;
    }
}

bool Line::wait_tracing(Clock::time_point due)
{
    while (trace_if_due()) {
        if (Clock::now() >= due)
            return true;
        if (!wait_until(trace_due_ ? std::min(due, *trace_due_) : due))
            return false;
    }
    return false;
}

bool Line::write_all(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(terminal_.master(), bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        // The line is full: wait until the client reads, or the simulator stops.
        pollfd fds[2] = {{terminal_.master(), POLLOUT, 0}, {terminal_.woken(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents)
            return false;
        if (fds[0].revents & (POLLERR | POLLNVAL))
            return false;
    }
    return true;
}

bool Line::send(std::string_view bytes, Clock::time_point ready)
{
    if (adapter_ && low_latency_requested_.load())
        adapter_->request_low_latency();
    if (speed_ <= 0)
        return pass_on(bytes, Clock::now()) && release_held();
    // A byte is there once its last bit is: byte k (from 0) at start plus
    // k + 1 byte times. Whatever has arrived goes out in one write, so a
    // late wake-up catches up instead of slowing the line down.
    const auto start = std::max(ready, line_free_at_);
    line_free_at_ = start + line_time(bytes.size());
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto next = start + line_time(sent + 1);
        // A timer that runs out while the bytes are still coming lets go of
        // what it holds then, not with the next byte.
        if (const auto going = adapter_ ? adapter_->due() : std::nullopt; going && *going < next) {
            if (!release_held())
                return false;
            continue;
        }
        if (!wait_until(next))
            return false;
        const auto elapsed = Clock::now() - start;
        std::size_t arrived = sent + 1;
        while (arrived < bytes.size() && line_time(arrived + 1) <= elapsed)
            ++arrived;
        if (!pass_on(bytes.substr(sent, arrived - sent), start + line_time(arrived)))
            return false;
        sent = arrived;
    }
    return release_held();
}

bool Line::pass_on(std::string_view bytes, Clock::time_point at)
{
    if (!adapter_)
        return write_all(bytes);
    const std::string going = adapter_->take(bytes, at);
    return going.empty() || write_all(going);
}

bool Line::release_held()
{
    const auto going = adapter_ ? adapter_->due() : std::nullopt;
    if (!going)
        return true;
    if (!wait_until(*going))
        return false;
    const std::string held = adapter_->release();
    tally_.adapter_held(std::chrono::duration_cast<std::chrono::nanoseconds>(adapter_->held_for()));
    return write_all(held);
}

bool Line::trickle_out(std::string_view bytes, Clock::time_point ready)
{
    auto due = ready;
    for (std::size_t i = 0; i < bytes.size(); ++i, due += trickle_interval_) {
        if (!wait_until(due) || !pass_on(bytes.substr(i, 1), Clock::now()) || !release_held())
            return false;
    }
    line_free_at_ = std::max(line_free_at_, Clock::now());
    return true;
}

bool Line::sit_out(Clock::duration pause)
{
    if (!wait_until(Clock::now() + pause))
        return false;
    // A console that is starting up hears nothing: what came meanwhile,
    // including the rest of the lines read with the one that met the restart.
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(terminal_.master(), buffer, sizeof buffer)) > 0)
        tally_.bytes_in(static_cast<std::size_t>(got));
    input_.clear();
    return true;
}

bool Line::client_is_behind() const
{
    int unread = 0;
    return ::ioctl(terminal_.slave(), FIONREAD, &unread) == 0 && unread > max_unread_for_trace;
}

bool Line::trace_if_due()
{
    const auto now = Clock::now();
    if (!trace_due_ || now < *trace_due_)
        return true;
    // A console that fell behind sends one line and keeps its pace; it does
    // not make up for the lines it missed with a burst.
    trace_due_ = std::max(*trace_due_ + trace_interval_, now);
    return trace_muted_ || client_is_behind() || send(TRACE_LINE, now);
}

// Until the next trace line is due; -1 (no bound) without a trace.
int Line::poll_timeout() const
{
    if (!trace_due_)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*trace_due_ - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

void Line::drop()
{
    // A hang-up discards what the client has not read yet, so the answers
    // already sent get their chance to be read first. The client has read
    // them once its queue, seen filled, is empty again, or once it sends
    // anything more; bytes reach its queue a little after write() returns,
    // so a queue that never looked filled must stay empty for a while.
    const auto start = Clock::now();
    const auto settle = std::chrono::milliseconds(50);
    bool seen_filled = false;
    std::optional<Clock::time_point> empty_since;
    while (Clock::now() - start < std::chrono::milliseconds(1000)) {
        int queued = 0;
        if (::ioctl(terminal_.slave(), FIONREAD, &queued) < 0)
            break;
        const auto now = Clock::now();
        if (queued > 0) {
            seen_filled = true;
            empty_since.reset();
        } else if (seen_filled) {
            break;
        } else if (!empty_since) {
            empty_since = now;
        } else if (now - *empty_since >= settle) {
            break;
        }
        pollfd fds[2] = {{terminal_.master(), POLLIN, 0}, {terminal_.woken(), POLLIN, 0}};
        if (::poll(fds, 2, 1) > 0)
            break;
    }
    terminal_.hang_up();
}

void Line::serve(const Take& take)
{
#ifdef __linux__
    // The default slack of 50 us on every timed wait would add up over the
    // thousands of byte times of a paced transfer.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    const bool paced = speed_ > 0;
    char buffer[4096];
    for (;;) {
        if (!trace_if_due())
            return;
        pollfd fds[2] = {{terminal_.master(), POLLIN, 0}, {terminal_.woken(), POLLIN, 0}};
        const int n = ::poll(fds, 2, poll_timeout());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (n == 0)
            continue;
        if (fds[1].revents)
            return;
        if (fds[0].revents & (POLLERR | POLLNVAL))
            return;
        if (!(fds[0].revents & (POLLIN | POLLHUP)))
            continue;
        const ssize_t got = ::read(terminal_.master(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return;
        }
        if (got == 0)
            return;
        const auto size = static_cast<std::size_t>(got);
        // The bytes start down the line when they were written, or once the
        // bytes before them are through; byte k of them (from 0) is in after
        // k + 1 byte times.
        const auto chunk_start = paced ? std::max(Clock::now(), input_free_at_) : Clock::now();
        if (paced)
            input_free_at_ = chunk_start + line_time(size);
        tally_.bytes_in(size);
        // Where this read's bytes begin in `input_`; below 0 once lines that
        // began in earlier reads are taken.
        auto chunk_begin = static_cast<long long>(input_.size());
        input_.append(buffer, size);
        std::size_t cr;
        while ((cr = input_.find('\r')) != std::string::npos) {
            // A CR is always in this read's bytes: an earlier one would have
            // ended its line then.
            const auto arrival =
                paced ? chunk_start + line_time(static_cast<std::size_t>(static_cast<long long>(cr) - chunk_begin + 1))
                      : chunk_start;
            std::string line = input_.substr(0, cr);
            input_.erase(0, cr + 1);
            chunk_begin -= static_cast<long long>(cr + 1);
            // Between two answers is the only place a trace line may go.
            if (!wait_tracing(arrival) || !trace_if_due() || !take(std::move(line), arrival))
                return;
        }
        if (input_.size() > max_line)
            input_.clear();
    }
}

}  // namespace vx7ksim
