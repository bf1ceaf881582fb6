// SPDX-License-Identifier: Apache-2.0
// TCP on Winsock: a non-blocking socket, with select() bounding every wait
// (select works the same under wine as on Windows).
#include <algorithm>
#include <chrono>
#include <string>

#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>

#include "network_errors.hpp"
#include "tcp_stream.hpp"
#include "tellwire/errors.hpp"
#include "windows_port_errors.hpp"

namespace cellgate {
namespace {

constexpr int CHUNK = 64 * 1024;

bool means_closed(int error)
{
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENOTCONN || error == WSAESHUTDOWN;
}

// Waits up to `timeout_ms` for `socket` to be readable (or writable);
// 1 when it is, 0 when the wait ran out, SOCKET_ERROR on failure. A failed
// connect shows in the exception set.
int wait_for(SOCKET socket, bool write, int timeout_ms)
{
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    timeval wait{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    const int count = ::select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &wait);
    return count > 0 ? 1 : count;
}

// Winsock is started once for each stream and stopped when it ends; the
// system counts the starts.
class Winsock {
public:
    Winsock()
    {
        WSADATA data{};
        started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~Winsock()
    {
        if (started_)
            ::WSACleanup();
    }
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;
    bool started() const { return started_; }

private:
    bool started_ = false;
};

class WindowsTcpStream final : public TcpStream {
public:
    WindowsTcpStream(std::unique_ptr<Winsock> winsock, SOCKET socket, std::string name, std::string where)
        : winsock_(std::move(winsock)), socket_(socket), name_(std::move(name)), where_(std::move(where))
    {
    }
    ~WindowsTcpStream() override { ::closesocket(socket_); }

    bool send_all(std::string_view bytes) override
    {
        while (!bytes.empty()) {
            const int sent = ::send(socket_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), CHUNK)), 0);
            if (sent > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(sent));
                continue;
            }
            const int error = ::WSAGetLastError();
            if (means_closed(error))
                return false;
            if (error != WSAEWOULDBLOCK)
                failed("write failed", error);
            const int ready = wait_for(socket_, true, network::WRITE_DEADLINE_MS);
            if (ready == 0)
                throw tellwire::PortError(network::write_stalled(name_, where_));
            if (ready == SOCKET_ERROR)
                failed("write failed", ::WSAGetLastError());
        }
        return true;
    }

    Received receive(std::string& buffer, int timeout_ms) override
    {
        bool waited = false;
        for (;;) {
            const std::size_t old_size = buffer.size();
            buffer.resize(old_size + CHUNK);
            const int got = ::recv(socket_, buffer.data() + old_size, CHUNK, 0);
            const int error = got < 0 ? ::WSAGetLastError() : 0;
            buffer.resize(old_size + static_cast<std::size_t>(got > 0 ? got : 0));
            if (got > 0)
                return Received::Bytes;
            if (got == 0 || means_closed(error))
                return Received::Closed;
            if (error != WSAEWOULDBLOCK)
                failed("read failed", error);
            if (waited)
                return Received::Silent;
            const int ready = wait_for(socket_, false, timeout_ms);
            if (ready == SOCKET_ERROR)
                failed("read failed", ::WSAGetLastError());
            if (ready == 0)
                return Received::Silent;
            waited = true;
        }
    }

private:
    [[noreturn]] void failed(const char* what, int error)
    {
        throw tellwire::PortError(name_ + ": " + what + " (" + where_ + ": " +
                                  windows_port::system_message(static_cast<unsigned long>(error)) + ")");
    }

    std::unique_ptr<Winsock> winsock_;
    SOCKET socket_;
    std::string name_;
    std::string where_;
};

// A server that keeps Nagle's algorithm holds each small segment back until
// the last one is acknowledged, and Windows delays its acknowledgement by up
// to 200 ms: an answer arriving in pieces would wait that long for each.
// Windows 8 and later acknowledge every segment at once when asked; an older
// system (or wine) that refuses keeps its own timer.
void acknowledge_at_once(SOCKET socket)
{
    DWORD every_segment = 1;
    DWORD returned = 0;
    ::WSAIoctl(socket, SIO_TCP_SET_ACK_FREQUENCY, &every_segment, sizeof every_segment, nullptr, 0, &returned,
               nullptr, nullptr);
}

// Waits for a non-blocking connect on `socket`; the error it ended with, or
// WSAETIMEDOUT when `deadline_ms` passed first.
int finish_connect(SOCKET socket, int deadline_ms)
{
    if (deadline_ms <= 0)
        return WSAETIMEDOUT;
    const int ready = wait_for(socket, true, deadline_ms);
    if (ready == SOCKET_ERROR)
        return ::WSAGetLastError();
    if (ready == 0)
        return WSAETIMEDOUT;
    int error = 0;
    int size = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
        return ::WSAGetLastError();
    return error;
}

}  // namespace

std::unique_ptr<TcpStream> connect_tcp(const std::string& name, const NetworkAddress& address, int deadline_ms)
{
    auto winsock = std::make_unique<Winsock>();
    if (!winsock->started())
        throw tellwire::PortError("cannot open port " + name + ": the system's sockets could not be started");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found) != 0)
        throw tellwire::PortError(network::unknown_host(
            name, address, windows_port::system_message(static_cast<unsigned long>(::WSAGetLastError()))));
    const auto started = std::chrono::steady_clock::now();
    int last_error = WSAETIMEDOUT;
    for (const addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
        const SOCKET socket = ::socket(candidate->ai_family, candidate->ai_socktype, candidate->ai_protocol);
        if (socket == INVALID_SOCKET) {
            last_error = ::WSAGetLastError();
            continue;
        }
        u_long non_blocking = 1;
        ::ioctlsocket(socket, FIONBIO, &non_blocking);
        const int spent = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - started)
                                               .count());
        int error = 0;
        if (::connect(socket, candidate->ai_addr, static_cast<int>(candidate->ai_addrlen)) != 0) {
            error = ::WSAGetLastError();
            if (error == WSAEWOULDBLOCK)
                error = finish_connect(socket, deadline_ms - spent);
        }
        if (error == 0) {
            const BOOL on = TRUE;
            ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
            acknowledge_at_once(socket);
            ::freeaddrinfo(found);
            return std::make_unique<WindowsTcpStream>(std::move(winsock), socket, name, address.where());
        }
        ::closesocket(socket);
        last_error = error;
    }
    ::freeaddrinfo(found);
    throw tellwire::PortError(network::connect_failure(
        name, address, deadline_ms,
        last_error == WSAECONNREFUSED ? network::Refusal::Refused
        : last_error == WSAETIMEDOUT  ? network::Refusal::TimedOut
                                      : network::Refusal::Other,
        windows_port::system_message(static_cast<unsigned long>(last_error))));
}

}  // namespace cellgate
