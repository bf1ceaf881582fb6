// SPDX-License-Identifier: Apache-2.0
#include "adapter.hpp"

namespace vx7ksim {

std::string Adapter::take(std::string_view bytes, Clock::time_point at)
{
    std::string out;
    // A packet whose timer has run by `at` leaves before the new bytes are looked at; otherwise
    // bytes that came too late would join it.
    if (const auto going = due(); going && *going <= at)
        out = release();
    for (const char byte : bytes) {
        if (held_.empty())
            first_at_ = at;
        // The bytes of one call share one arrival time: 130 bytes into an empty packet return 124
        // and leave 6 held.
        held_ += byte;
        last_at_ = at;
        if (held_.size() == PACKET) {
            out += held_;
            held_.clear();
        }
    }
    return out;
}

std::optional<Adapter::Clock::time_point> Adapter::due() const
{
    if (held_.empty())
        return std::nullopt;
    return first_at_ + timer_;
}

std::string Adapter::release()
{
    if (const auto going = due())
        held_for_ += *going - last_at_;
    std::string out;
    out.swap(held_);
    return out;
}

}  // namespace vx7ksim
