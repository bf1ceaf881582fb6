// SPDX-License-Identifier: Apache-2.0
// init_serial on rfc2217:// and socket:// ports against a scripted server
// on 127.0.0.1: what the client sends and how it reads the server's answers,
// byte for byte, where a real server (tests/cli/network_port_test.cpp)
// would never misbehave: a setting refused, the COM-PORT option refused,
// Telnet's text form without BINARY, IAC in the data both ways.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cellgate/serial_port.hpp"
#include "frame/config.hpp"
#include "tellwire/errors.hpp"

namespace {

using namespace std::chrono_literals;

std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (const int value : values)
        out.push_back(static_cast<char>(value));
    return out;
}

constexpr int IAC = 255, WILL = 251, WONT = 252, DO = 253, DONT = 254, SB = 250, SE = 240;
constexpr int COM_PORT = 44, BINARY = 0, SGA = 3, ECHO = 1;

std::string answer(int command, const std::string& value)
{
    return bytes({IAC, SB, COM_PORT, command + 100}) + value + bytes({IAC, SE});
}

// The answers of a server that sets its line as it is asked to, 115200 8N1.
const std::string AGREES = bytes({IAC, DO, COM_PORT, IAC, DO, BINARY, IAC, WILL, BINARY, IAC, DO, SGA, IAC, WILL, SGA});
const std::string SETS_115200_8N1 = answer(1, bytes({0, 1, 0xC2, 0})) + answer(2, bytes({8})) +
                                    answer(3, bytes({1})) + answer(4, bytes({1}));

// One step of a server's script: once what the client has sent holds
// `awaited` (after what earlier steps awaited), it sends `reply`.
struct Step {
    std::string awaited;
    std::string reply;
};

// A server on a free port of 127.0.0.1 that takes one connection, plays its
// script, and keeps every byte the client sent until the client closes.
class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<Step> script) : script_(std::move(script))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer()
    {
        done_ = true;
        thread_.join();
        ::close(listener_);
    }

    std::string url(const char* scheme = "rfc2217://") const
    {
        return scheme + std::string("127.0.0.1:") + std::to_string(port_);
    }
    std::string where() const { return "127.0.0.1 port " + std::to_string(port_); }

    // Waits until the client has sent `count` bytes or more, or 2 s.
    std::string received(std::size_t count = 0) const
    {
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        for (;;) {
            {
                const std::lock_guard lock(mutex_);
                if (received_.size() >= count || std::chrono::steady_clock::now() > deadline)
                    return received_;
            }
            std::this_thread::sleep_for(5ms);
        }
    }

private:
    void serve()
    {
        pollfd watch{listener_, POLLIN, 0};
        while (!done_ && ::poll(&watch, 1, 20) == 0) {
        }
        if (done_)
            return;
        const int client = ::accept(listener_, nullptr, nullptr);
        std::size_t step = 0;
        std::size_t searched = 0;
        while (!done_) {
            {
                const std::lock_guard lock(mutex_);
                while (step < script_.size()) {
                    const std::size_t at = received_.find(script_[step].awaited, searched);
                    if (at == std::string::npos)
                        break;
                    searched = at + script_[step].awaited.size();
                    ::send(client, script_[step].reply.data(), script_[step].reply.size(), MSG_NOSIGNAL);
                    ++step;
                }
            }
            pollfd readable{client, POLLIN, 0};
            if (::poll(&readable, 1, 20) <= 0)
                continue;
            char chunk[4096];
            const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
            if (got <= 0)
                break;
            const std::lock_guard lock(mutex_);
            received_.append(chunk, static_cast<std::size_t>(got));
        }
        ::close(client);
    }

    std::vector<Step> script_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> done_{false};
    mutable std::mutex mutex_;
    std::string received_;
};

const std::string SET_BAUDRATE_115200 = bytes({IAC, SB, COM_PORT, 1, 0, 1, 0xC2, 0, IAC, SE});
const std::string WILL_COM_PORT = bytes({IAC, WILL, COM_PORT});

std::string port_error(const std::string& url)
{
    try {
        cellgate::init_serial(url);
    } catch (const tellwire::PortError& error) {
        return error.what();
    }
    return "opened";
}

TEST(Rfc2217, SetsTheLineFromConfigThenCarriesIacDoubledBothWays)
{
    // IAC NOP and an offer of ECHO among the data change nothing of it.
    ScriptedServer server({{WILL_COM_PORT, AGREES},
                           {SET_BAUDRATE_115200, SETS_115200_8N1},
                           {bytes({'A', IAC, IAC, 'B', '\r'}),
                            bytes({'x', IAC, IAC, 'y', IAC, 241, IAC, WILL, ECHO}) + "\r\n>"}});
    const auto port = cellgate::init_serial(server.url());
    port->write(bytes({'A', IAC, 'B', '\r'}));
    EXPECT_EQ(port->read_until(">"), bytes({'x', IAC, 'y'}) + "\r\n>");
    const std::string sent = server.received();
    // Asked for, in one write: WILL COM-PORT, BINARY and SGA both ways; then
    // the four settings; then the data; then the refusal of ECHO.
    EXPECT_TRUE(sent.starts_with(WILL_COM_PORT + bytes({IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, SGA, IAC, DO,
                                                        SGA}) +
                                 SET_BAUDRATE_115200 + bytes({IAC, SB, COM_PORT, 2, 8, IAC, SE}) +
                                 bytes({IAC, SB, COM_PORT, 3, 1, IAC, SE}) + bytes({IAC, SB, COM_PORT, 4, 1, IAC, SE}) +
                                 bytes({'A', IAC, IAC, 'B', '\r'})))
        << sent;
    EXPECT_TRUE(server.received(sent.size() + 3).ends_with(bytes({IAC, DONT, ECHO})));
    port->close();
}

TEST(Rfc2217, ServerWithoutBinaryGetsCrNulAndItsCrNulIsACr)
{
    const std::string refuses_binary =
        bytes({IAC, DO, COM_PORT, IAC, DONT, BINARY, IAC, WONT, BINARY, IAC, DO, SGA, IAC, WILL, SGA});
    ScriptedServer server({{WILL_COM_PORT, refuses_binary},
                           {SET_BAUDRATE_115200, SETS_115200_8N1},
                           {bytes({'R', '2', '0', '9', '\r', 0}), bytes({'1', '7', '\r', 0, '\r', '\n', '>'})}});
    const auto port = cellgate::init_serial(server.url());
    port->write("R209\r");
    EXPECT_EQ(port->read_until(">"), "17\r\r\n>");
}

// Nothing reaches the pack over a line set otherwise than asked.
TEST(Rfc2217, RefusalsAreToldAndNothingIsSent)
{
    const struct {
        const char* name;
        std::vector<Step> script;
        std::string told;
    } rows[] = {
        {"baud rate",
         {{WILL_COM_PORT, AGREES},
          {SET_BAUDRATE_115200, answer(1, bytes({0, 0, 0x25, 0x80})) + answer(2, bytes({8})) +
                                    answer(3, bytes({1})) + answer(4, bytes({1}))}},
         "refused to set its line to 115200 baud (it answered 9600 baud): nothing was sent to the pack"},
        {"parity",
         {{WILL_COM_PORT, AGREES},
          {SET_BAUDRATE_115200, answer(1, bytes({0, 1, 0xC2, 0})) + answer(2, bytes({8})) +
                                    answer(3, bytes({3})) + answer(4, bytes({1}))}},
         "refused to set its line to no parity (it answered even parity)"},
        {"COM-PORT option", {{WILL_COM_PORT, bytes({IAC, DONT, COM_PORT})}},
         "does not offer RFC 2217 (it refused the COM-PORT option): give the port as socket://"},
        {"unanswered setting", {{WILL_COM_PORT, AGREES}, {SET_BAUDRATE_115200, answer(1, bytes({0, 1, 0xC2, 0}))}},
         "did not confirm 8 data bits within 1 s"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer server(row.script);
        const std::string told = port_error(server.url());
        EXPECT_TRUE(told.starts_with("cannot open port " + server.url() + ": " + server.where() + " ")) << told;
        EXPECT_NE(told.find(row.told), std::string::npos) << told;
        // Only Telnet's own words went out: every byte belongs to an IAC command.
        const std::string sent = server.received();
        EXPECT_TRUE(sent.find("\r") == std::string::npos) << sent;
    }
}

TEST(RawTcp, CarriesTheBytesAsTheyAre)
{
    ScriptedServer server({{bytes({'A', IAC, 'B', '\r'}), bytes({'x', IAC, 'y', '\r', 0, '>'})}});
    const auto port = cellgate::init_serial(server.url("socket://"));
    port->write(bytes({'A', IAC, 'B', '\r'}));
    EXPECT_EQ(port->read_until(">"), bytes({'x', IAC, 'y', '\r', 0, '>'}));
    EXPECT_EQ(server.received(4), bytes({'A', IAC, 'B', '\r'}));
}

}  // namespace
