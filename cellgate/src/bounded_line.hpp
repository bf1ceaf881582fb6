// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tellwire/port.hpp"

namespace cellgate {

// What every serial line of cellgate promises its reader, whatever system
// carries it: a receive buffer in front of the system's, so that whatever
// follows a terminator stays for the next read; a read that ends the moment
// its terminator arrives, or once the line has been silent for the read
// timeout; at most 1 MiB per read; and at most ten read timeouts for a read
// on a line that keeps sending without ever ending its answer, after which
// it ends as a timeout ends and cut_short() says why. A line for one system
// only says how bytes arrive (receive) and how they leave.
class BoundedLine : public tellwire::Port {
public:
    std::string read_until(std::string_view terminator) final;
    std::string cut_short() const final { return cut_short_; }
    std::string read_until_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) final;

protected:
    BoundedLine(std::string tty, int timeout_ms);

    // Appends to `buffer` what the line holds; when it holds nothing, waits
    // up to `timeout_ms` for something to come, and appends that. Returns
    // false when nothing came for the whole wait: the line is silent. Throws
    // PortError when the line fails.
    virtual bool receive(std::string& buffer, int timeout_ms) = 0;

    const std::string& tty() const { return tty_; }

    // Throws PortError when the port is closed or its line has hung up.
    void check_usable() const;
    // Remembers that the line has hung up, so that every later use says so
    // too, and throws PortError "<port>: device disconnected".
    [[noreturn]] void disconnected();
    // Marks the port closed and drops what it had received. False when it
    // was closed already.
    bool mark_closed();

private:
    std::string kept_talking(long long limit_ms);
    std::optional<std::size_t> find_terminator(std::string_view terminator);
    std::string consume(std::size_t count);

    std::string tty_;
    int timeout_ms_;
    std::string buffer_;
    std::size_t scanned_ = 0;
    std::string cut_short_;  // why the last read ended early, if it did
    bool closed_ = false;
    bool broken_ = false;
};

// A timeout in whole milliseconds from config's seconds: none for a
// non-positive (or NaN) one, at most a day.
int timeout_ms(double seconds);

}  // namespace cellgate
