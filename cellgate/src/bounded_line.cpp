// SPDX-License-Identifier: Apache-2.0
#include "bounded_line.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "tellwire/errors.hpp"

namespace cellgate {
namespace {

// No console answer comes near this; a line that sends more without a
// terminator is babbling, and one read hands back what it has.
constexpr std::size_t MAX_READ = std::size_t{1} << 20;

// A read that has gone on this many read timeouts without its terminator,
// though bytes kept coming, is a line that never falls silent: a console
// stuck in a trace, say. It would hold the read forever; it ends instead as
// a timeout ends, with what arrived.
constexpr int TALKING_LIMIT_TIMEOUTS = 10;

std::string seconds_text(long long ms)
{
    char text[32];
    if (ms % 1000 == 0)
        std::snprintf(text, sizeof text, "%lld s", ms / 1000);
    else
        std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

}  // namespace

int timeout_ms(double seconds)
{
    if (!(seconds > 0))  // also a NaN
        return 0;
    return static_cast<int>(std::min(std::llround(seconds * 1000.0), 24LL * 3600 * 1000));
}

BoundedLine::BoundedLine(std::string tty, int timeout_ms) : tty_(std::move(tty)), timeout_ms_(timeout_ms) {}

std::string BoundedLine::read_until(std::string_view terminator)
{
    check_usable();
    scanned_ = 0;
    cut_short_.clear();
    const auto start = std::chrono::steady_clock::now();
    const long long talking_limit = static_cast<long long>(timeout_ms_) * TALKING_LIMIT_TIMEOUTS;
    for (;;) {
        if (auto found = find_terminator(terminator))
            return consume(*found);
        if (buffer_.size() >= MAX_READ)
            return consume(MAX_READ);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() >= talking_limit)
            return kept_talking(talking_limit);
        if (!receive(buffer_, timeout_ms_)) {
            // Silence for the whole timeout: what came is the answer.
            if (auto found = find_terminator(terminator))
                return consume(*found);
            return consume(std::min(buffer_.size(), MAX_READ));
        }
    }
}

std::string BoundedLine::read_until_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit)
{
    check_usable();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const std::chrono::milliseconds left = limit - spent;
        if (left <= std::chrono::milliseconds::zero())
            break;
        const std::chrono::milliseconds wait = buffer_.empty() ? left : std::min(left, quiet);
        if (!receive(buffer_, static_cast<int>(wait.count())) && !buffer_.empty())
            break;  // quiet after a byte
    }
    return consume(buffer_.size());
}

void BoundedLine::check_usable() const
{
    if (closed_)
        throw tellwire::PortError(tty_ + ": the port is closed");
    if (broken_)
        throw tellwire::PortError(tty_ + ": device disconnected");
}

void BoundedLine::disconnected()
{
    broken_ = true;
    throw tellwire::PortError(tty_ + ": device disconnected");
}

bool BoundedLine::mark_closed()
{
    if (closed_)
        return false;
    closed_ = true;
    buffer_.clear();
    scanned_ = 0;
    return true;
}

// What came is the answer, as after a timeout, and the next exchange starts
// afresh; the reason stays for the caller's message.
std::string BoundedLine::kept_talking(long long limit_ms)
{
    const std::size_t received = buffer_.size();
    cut_short_ = tty_ + ": the line kept talking: no answer ended within " + seconds_text(limit_ms) + ", though " +
                 std::to_string(received) + " bytes arrived";
    return consume(received);
}

// The length of the answer that ends with the first `terminator` inside the
// read cap. Remembers how far it has looked, so that a long answer arriving
// in many pieces is scanned once.
std::optional<std::size_t> BoundedLine::find_terminator(std::string_view terminator)
{
    if (terminator.empty())
        return std::size_t{0};
    const std::string_view window(buffer_.data(), std::min(buffer_.size(), MAX_READ));
    const std::size_t pos = window.find(terminator, scanned_);
    if (pos != std::string_view::npos)
        return pos + terminator.size();
    if (window.size() >= terminator.size())
        scanned_ = window.size() - terminator.size() + 1;
    return std::nullopt;
}

std::string BoundedLine::consume(std::size_t count)
{
    std::string answer = buffer_.substr(0, count);
    buffer_.erase(0, count);
    scanned_ = 0;
    return answer;
}

}  // namespace cellgate
