// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "adapter.hpp"
#include "vx7ksim/simulator.hpp"

namespace vx7ksim {

class Tally;
class Terminal;

// The time `bytes` take on a line of `speed` bits per second, ten bits a
// byte, in whole nanoseconds from the count, so that a long run does not add
// up the rounding of one byte's time. `speed` is above 0.
std::chrono::steady_clock::duration line_time(int speed, std::size_t bytes);

// The console's line to the client, on its terminal: command lines in, as
// they would arrive at the line's speed; answers out at that pace, through
// the adapter when there is one; the trace between answers; a restart's
// deafness and a pulled cable. Every wait ends early, with false, once the
// terminal is woken to stop. Used by the serving thread only, but for
// request_low_latency() and adapter_timer().
class Line {
public:
    using Clock = std::chrono::steady_clock;
    // Takes one command line, without its CR, whose last byte came in at
    // `arrival`; false ends the serving.
    using Take = std::function<bool(std::string line, Clock::time_point arrival)>;

    Line(Terminal& terminal, Tally& tally, const Options& options);

    // Reads the line and hands each command line to `take`, keeping the
    // trace going meanwhile, until the terminal is woken, the line ends or
    // `take` says so.
    void serve(const Take& take);

    // Sends `bytes` at the line's pace, the first no earlier than `ready`,
    // and through the adapter when there is one: it returns once the last
    // of them has reached the client, so nothing is held between two sends.
    bool send(std::string_view bytes, Clock::time_point ready);
    // Sends `bytes` one at a time, trickle_interval apart, the first at `ready`.
    bool trickle_out(std::string_view bytes, Clock::time_point ready);
    // Waits until `due`; an answer's delay is no silence: the trace goes on.
    bool wait_tracing(Clock::time_point due);
    // A restart's pause, deaf to the line: what comes meanwhile is lost.
    bool sit_out(Clock::duration pause);
    // Pulls the cable once the client has had its chance to read what was
    // sent; the terminal is closed afterwards.
    void drop();
    // While muted, the trace lines that fall due are left out, at their pace.
    void mute_trace(bool muted) { trace_muted_ = muted; }

    // The driver's side of a low-latency request on the adapter's port.
    void request_low_latency() { low_latency_requested_ = true; }
    // The adapter's latency timer as it stands; 0 without an adapter.
    std::chrono::milliseconds adapter_timer() const;

private:
    bool wait_until(Clock::time_point due);
    bool write_all(std::string_view bytes);
    // The line's end towards the client: `bytes` came off the line at `at`.
    bool pass_on(std::string_view bytes, Clock::time_point at);
    // Waits for the adapter's timer and lets what it holds go.
    bool release_held();
    Clock::duration line_time(std::size_t bytes) const { return vx7ksim::line_time(speed_, bytes); }
    bool trace_if_due();
    int poll_timeout() const;
    bool client_is_behind() const;

    Terminal& terminal_;
    Tally& tally_;
    const int speed_;
    const std::chrono::milliseconds trickle_interval_;
    const std::chrono::milliseconds trace_interval_;
    const std::optional<std::chrono::milliseconds> adapter_timer_;
    std::optional<Adapter> adapter_;
    std::atomic<bool> low_latency_requested_{false};
    std::optional<Clock::time_point> trace_due_;
    bool trace_muted_ = false;
    Clock::time_point line_free_at_{};   // when the last answer byte sent is through
    Clock::time_point input_free_at_{};  // when the last command byte received is through
    std::string input_;
};

}  // namespace vx7ksim
