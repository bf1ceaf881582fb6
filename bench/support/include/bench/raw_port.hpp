// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cerrno>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "tellwire/errors.hpp"
#include "tellwire/port.hpp"

namespace bench {

// The floor: a tellwire port on a bare descriptor in raw mode, reading with
// poll and read into its own buffer, with the same contract as the real port
// (a read ends at its terminator, or after one second of silence). What the
// same procedure costs through it, the real port may cost at most.
class RawPort final : public tellwire::Port {
public:
    explicit RawPort(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        if (fd_ < 0)
            throw tellwire::PortError("cannot open " + path);
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, B115200);
        ::tcsetattr(fd_, TCSANOW, &tio);
        ::tcflush(fd_, TCIFLUSH);
    }
    ~RawPort() override { close(); }

    void write(std::string_view bytes) override
    {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw tellwire::PortError("write failed");
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    std::string read_until(std::string_view terminator) override
    {
        std::size_t scanned = 0;
        for (;;) {
            if (const auto at = buffer_.find(terminator, scanned); at != std::string::npos) {
                std::string answer = buffer_.substr(0, at + terminator.size());
                buffer_.erase(0, at + terminator.size());
                return answer;
            }
            scanned = buffer_.size() >= terminator.size() ? buffer_.size() - terminator.size() + 1 : 0;
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, 1000);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return std::exchange(buffer_, {});
            char chunk[4096];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0)
                throw tellwire::PortError("read failed");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    void close() override
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    std::string buffer_;
};

}  // namespace bench
