// SPDX-License-Identifier: Apache-2.0
#pragma once

// A bare termios client on the simulator's pseudo-terminal: it writes command
// lines and reads until a terminator, with poll and a generous bound, so a
// test never sleeps and never hangs.
#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace simtest {

using namespace std::chrono_literals;

class RawClient {
public:
    explicit RawClient(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        if (fd_ < 0)
            throw std::runtime_error("open " + path);
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    ~RawClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                throw std::runtime_error("write failed");
            if (n > 0)
                bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Everything up to and including `terminator`; what follows it stays for
    // the next read. Returns what came if the bound runs out first.
    std::string read_until(std::string_view terminator, std::chrono::milliseconds bound = 3000ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            if (const auto at = pending_.find(terminator); at != std::string::npos) {
                std::string out = pending_.substr(0, at + terminator.size());
                pending_.erase(0, at + terminator.size());
                return out;
            }
            if (!fill(deadline))
                return std::exchange(pending_, {});
        }
    }

    std::string exchange(std::string_view command, std::string_view terminator = "Ready.\r")
    {
        write(std::string(command) + "\r");
        return read_until(terminator);
    }

    // Waits for the line to hang up: true once a read reports end of file or
    // EIO, or poll reports POLLHUP, within the bound.
    bool sees_hangup(std::chrono::milliseconds bound = 3000ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd fd{fd_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (::poll(&fd, 1, static_cast<int>(left.count()) + 1) <= 0)
                continue;
            if (fd.revents & POLLHUP)
                return true;
            char byte;
            const ssize_t n = ::read(fd_, &byte, 1);
            if (n == 0 || (n < 0 && errno == EIO))
                return true;
        }
        return false;
    }

    std::size_t reads() const { return reads_; }

private:
    bool fill(std::chrono::steady_clock::time_point deadline)
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd{fd_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0)
            return n < 0 && errno == EAGAIN;
        ++reads_;
        pending_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
    std::string pending_;
    std::size_t reads_ = 0;
};

// The console's standard answer to a command whose first line is `text`.
inline std::string standard(std::string_view text)
{
    return std::string(text) + "\r" + std::to_string(text.size() + 1) + " chars answered\rReady.\r";
}

}  // namespace simtest
