// SPDX-License-Identifier: Apache-2.0
// TCP on POSIX sockets: non-blocking, with poll() bounding every wait.
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "network_errors.hpp"
#include "tcp_stream.hpp"
#include "tellwire/errors.hpp"

namespace cellgate {
namespace {

constexpr std::size_t CHUNK = 64 * 1024;

std::string system_text(int code)
{
    return std::system_category().message(code);
}

class PosixTcpStream final : public TcpStream {
public:
    PosixTcpStream(int fd, std::string name, std::string where)
        : fd_(fd), name_(std::move(name)), where_(std::move(where))
    {
    }
    ~PosixTcpStream() override { ::close(fd_); }

    bool send_all(std::string_view bytes) override
    {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(sent));
                continue;
            }
            const int error = errno;
            if (error == EINTR)
                continue;
            if (error == ECONNRESET || error == EPIPE || error == ENOTCONN)
                return false;
            if (error != EAGAIN && error != EWOULDBLOCK)
                failed("write failed", error);
            pollfd watch{fd_, POLLOUT, 0};
            const int ready = ::poll(&watch, 1, network::WRITE_DEADLINE_MS);
            if (ready == 0)
                throw tellwire::PortError(network::write_stalled(name_, where_));
            if (ready < 0 && errno != EINTR)
                failed("write failed", errno);
        }
        return true;
    }

    Received receive(std::string& buffer, int timeout_ms) override
    {
        bool waited = false;
        for (;;) {
            quick_ack();
            const std::size_t old_size = buffer.size();
            buffer.resize(old_size + CHUNK);
            const ssize_t got = ::recv(fd_, buffer.data() + old_size, CHUNK, 0);
            const int error = errno;
            buffer.resize(old_size + static_cast<std::size_t>(got > 0 ? got : 0));
            if (got > 0)
                return Received::Bytes;
            if (got == 0)
                return Received::Closed;
            if (error == EINTR)
                continue;
            if (error == ECONNRESET || error == EPIPE || error == ENOTCONN)
                return Received::Closed;
            if (error != EAGAIN && error != EWOULDBLOCK)
                failed("read failed", error);
            if (waited)
                return Received::Silent;
            pollfd watch{fd_, POLLIN, 0};
            const int ready = ::poll(&watch, 1, timeout_ms);
            if (ready < 0 && errno != EINTR)
                failed("read failed", errno);
            if (ready == 0)
                return Received::Silent;
            waited = ready > 0;
        }
    }

private:
    // A server that keeps Nagle's algorithm holds each small segment back
    // until the last one is acknowledged, and the system delays its
    // acknowledgement by up to 40 ms: an answer that arrives in pieces would
    // wait that long for each. Acknowledging at once undoes it. Linux forgets
    // the request after a while, so it is made before every read.
    void quick_ack()
    {
#ifdef TCP_QUICKACK
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
    }

    [[noreturn]] void failed(const char* what, int error)
    {
        throw tellwire::PortError(name_ + ": " + what + " (" + where_ + ": " + system_text(error) + ")");
    }

    int fd_;
    std::string name_;
    std::string where_;
};

// Waits for a non-blocking connect on `fd`; the error it ended with, or
// ETIMEDOUT when `deadline_ms` passed first.
int finish_connect(int fd, int deadline_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return ETIMEDOUT;
        pollfd watch{fd, POLLOUT, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return errno;
        if (ready == 0)
            return ETIMEDOUT;
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            return errno;
        return error;
    }
}

}  // namespace

std::unique_ptr<TcpStream> connect_tcp(const std::string& name, const NetworkAddress& address, int deadline_ms)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found); error != 0) {
        const std::string why = error == EAI_SYSTEM ? system_text(errno) : ::gai_strerror(error);
        throw tellwire::PortError(network::unknown_host(name, address, why));
    }
    const auto started = std::chrono::steady_clock::now();
    int last_error = ETIMEDOUT;
    for (const addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
        const int fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                candidate->ai_protocol);
        if (fd < 0) {
            last_error = errno;
            continue;
        }
        const int spent = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - started)
                                               .count());
        int error = 0;
        if (::connect(fd, candidate->ai_addr, candidate->ai_addrlen) != 0)
            error = errno == EINPROGRESS ? finish_connect(fd, deadline_ms - spent) : errno;
        if (error == 0) {
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            ::freeaddrinfo(found);
            return std::make_unique<PosixTcpStream>(fd, name, address.where());
        }
        ::close(fd);
        last_error = error;
    }
    ::freeaddrinfo(found);
    throw tellwire::PortError(network::connect_failure(name, address, deadline_ms,
                                                       last_error == ECONNREFUSED ? network::Refusal::Refused
                                                       : last_error == ETIMEDOUT  ? network::Refusal::TimedOut
                                                                                  : network::Refusal::Other,
                                                       system_text(last_error)));
}

}  // namespace cellgate
