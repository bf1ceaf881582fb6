// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "vx7ksim/simulator.hpp"

namespace vx7ksim {

// What the console has taken and served so far: added to by the serving
// thread, read by any.
class Tally {
public:
    void command(const std::string& line)
    {
        const std::lock_guard lock(mutex_);
        commands_.push_back(line);
        ++served_.commands;
    }
    void bytes_in(std::size_t bytes)
    {
        const std::lock_guard lock(mutex_);
        served_.bytes_in += bytes;
    }
    void answer(std::size_t bytes, std::chrono::nanoseconds latency)
    {
        const std::lock_guard lock(mutex_);
        ++served_.answers;
        served_.bytes_out += bytes;
        served_.latency += latency;
    }
    // What the adapter's timer has held back so far, all of it.
    void adapter_held(std::chrono::nanoseconds held)
    {
        const std::lock_guard lock(mutex_);
        served_.adapter_held = held;
    }

    std::vector<std::string> commands() const
    {
        const std::lock_guard lock(mutex_);
        return commands_;
    }
    // The counts; the line's speed, the adapter's timer and the ideal are
    // the line's to add.
    Served counts() const
    {
        const std::lock_guard lock(mutex_);
        return served_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    Served served_;
};

}  // namespace vx7ksim
