// SPDX-License-Identifier: Apache-2.0
#pragma once

// A TCP relay on 127.0.0.1 in front of a server, which can be told to stop
// passing anything on, either way, while every connection stays open: a
// server that no longer answers although its machine still takes the bytes,
// as a frozen server process's machine does. The Windows tests, which cannot
// stop a Linux process, freeze the server this way.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace historytest {

class SilentRelay {
public:
    explicit SilentRelay(int target_port) : target_port_(target_port)
    {
#ifdef _WIN32
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
#endif
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(0);
        socklen_t size = sizeof(address);
        if (listener_ == NONE || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("the relay cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_all(); });
    }

    ~SilentRelay()
    {
        ended_ = true;
        // The acceptor first: it alone adds relays.
        acceptor_.join();
        for (std::thread& relay : relays_)
            relay.join();
        close(listener_);
        for (const Socket socket : sockets_)
            close(socket);
#ifdef _WIN32
        ::WSACleanup();
#endif
    }

    SilentRelay(const SilentRelay&) = delete;
    SilentRelay& operator=(const SilentRelay&) = delete;

    int port() const { return port_; }
    // From now on nothing passes, and a new connection is taken and never answered.
    void freeze() { frozen_ = true; }
    void thaw() { frozen_ = false; }

private:
#ifdef _WIN32
    using Socket = SOCKET;
    static constexpr Socket NONE = INVALID_SOCKET;
    static void close(Socket socket) { ::closesocket(socket); }
    static constexpr int BOTH_WAYS = SD_BOTH;
#else
    using Socket = int;
    static constexpr Socket NONE = -1;
    static void close(Socket socket) { ::close(socket); }
    static constexpr int BOTH_WAYS = SHUT_RDWR;
#endif

    static sockaddr_in loopback(int port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<unsigned short>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    // Whether `socket` has something to read within a short while.
    static bool readable(Socket socket)
    {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(socket, &set);
        timeval wait{0, 20000};
        return ::select(static_cast<int>(socket + 1), &set, nullptr, nullptr, &wait) > 0;
    }

    void accept_all()
    {
        while (!ended_) {
            if (!readable(listener_))
                continue;
            const Socket client = ::accept(listener_, nullptr, nullptr);
            if (client == NONE)
                continue;
            const Socket server = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in target = loopback(target_port_);
            if (server == NONE || ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
                close(client);
                if (server != NONE)
                    close(server);
                continue;
            }
            sockets_.insert(sockets_.end(), {client, server});
            relays_.emplace_back([this, client, server] { pass(client, server); });
            relays_.emplace_back([this, client, server] { pass(server, client); });
        }
    }

    // From `from` to `to` until either end closes or the relay ends; while
    // frozen, nothing is read, so that the bytes wait in the system's buffers.
    // An end that closes closes the other, as a server that comes back ends
    // the session of a client that is gone.
    void pass(Socket from, Socket to)
    {
        char buffer[16384];
        while (!ended_) {
            if (frozen_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            if (!readable(from))
                continue;
            const int got = static_cast<int>(::recv(from, buffer, sizeof(buffer), 0));
            if (got <= 0 || !send_all(to, buffer, got))
                break;
        }
        ::shutdown(to, BOTH_WAYS);
        ::shutdown(from, BOTH_WAYS);
    }

    static bool send_all(Socket to, const char* bytes, int size)
    {
        for (int sent = 0; sent < size;) {
            const int now = static_cast<int>(::send(to, bytes + sent, size - sent, 0));
            if (now <= 0)
                return false;
            sent += now;
        }
        return true;
    }

    const int target_port_;
    int port_ = 0;
    Socket listener_ = NONE;
    std::atomic<bool> frozen_{false};
    std::atomic<bool> ended_{false};
    std::vector<Socket> sockets_;
    std::thread acceptor_;
    std::vector<std::thread> relays_;
};

}  // namespace historytest
