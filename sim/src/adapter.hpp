// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vx7ksim {

// The chip of a USB serial adapter between the console's line and the host,
// as an FTDI chip behaves: what comes off the line gathers in a packet, and
// the packet goes to the host once it holds 62 bytes, or once the latency
// timer has run from the first byte it holds. Every console answer is
// shorter than a packet, so without a low-latency request each one waits for
// the timer. It keeps no clock of its own: the caller says when bytes come
// and waits for due() itself, so that the rule can be tried on paper.
class Adapter {
public:
    using Clock = std::chrono::steady_clock;

    // Bytes a packet carries to the host, beside the chip's two status bytes.
    static constexpr std::size_t PACKET = 62;
    // The timer the driver sets on a request for low latency.
    static constexpr std::chrono::milliseconds LOW_LATENCY{1};

    explicit Adapter(std::chrono::milliseconds latency_timer) : timer_(latency_timer) {}

    // As the driver serves ASYNC_LOW_LATENCY: the timer becomes 1 ms, for
    // bytes held from now on.
    void request_low_latency() { timer_ = LOW_LATENCY; }
    std::chrono::milliseconds latency_timer() const { return timer_; }

    // Takes bytes that came off the line at `at`; returns what goes to the
    // host at once: whole packets, and first whatever the timer had let go
    // by then.
    std::string take(std::string_view bytes, Clock::time_point at);

    // When the bytes held now go to the host; nothing when none are held.
    std::optional<Clock::time_point> due() const;

    // The bytes held, for the host at due(). Adds to held_for() the time
    // from the last of them coming in to due().
    std::string release();

    // What the timer has added so far: for each packet it let go, from its
    // last byte's arrival to its going. Full packets add nothing.
    Clock::duration held_for() const { return held_for_; }

private:
    std::chrono::milliseconds timer_;
    std::string held_;
    Clock::time_point first_at_{};
    Clock::time_point last_at_{};
    Clock::duration held_for_{};
};

}  // namespace vx7ksim
