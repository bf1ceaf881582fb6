// SPDX-License-Identifier: Apache-2.0
#include "network_line.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "bounded_line.hpp"
#include "frame/config.hpp"
#include "network_address.hpp"
#include "network_errors.hpp"
#include "tcp_stream.hpp"
#include "telnet_com_port.hpp"
#include "tellwire/errors.hpp"

namespace cellgate {
namespace {

using Clock = std::chrono::steady_clock;

// The server's answers to the Telnet negotiation and to each setting are
// awaited for the line's read timeout, and at least this long.
constexpr int LEAST_NEGOTIATION_MS = 1000;

std::string four_bytes(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::uint32_t from_four_bytes(std::string_view bytes)
{
    std::uint32_t value = 0;
    for (const char c : bytes.substr(0, 4))
        value = value << 8 | static_cast<std::uint8_t>(c);
    return value;
}

std::uint8_t parity_code(config::Parity parity)
{
    switch (parity) {
    case config::Parity::None: return 1;
    case config::Parity::Odd: return 2;
    case config::Parity::Even: return 3;
    case config::Parity::Mark: return 4;
    case config::Parity::Space: return 5;
    }
    return 1;
}

std::uint8_t stop_code(config::StopBits stop_bits)
{
    switch (stop_bits) {
    case config::StopBits::One: return 1;
    case config::StopBits::Two: return 2;
    case config::StopBits::OneAndHalf: return 3;
    }
    return 1;
}

std::string parity_text(std::uint8_t code)
{
    switch (code) {
    case 1: return "no parity";
    case 2: return "odd parity";
    case 3: return "even parity";
    case 4: return "mark parity";
    case 5: return "space parity";
    }
    return "parity " + std::to_string(code);
}

std::string stop_text(std::uint8_t code)
{
    switch (code) {
    case 1: return "1 stop bit";
    case 2: return "2 stop bits";
    case 3: return "1.5 stop bits";
    }
    return "stop bits " + std::to_string(code);
}

// One line setting as RFC 2217 carries it, and how to tell it.
struct Setting {
    std::uint8_t command;
    std::string value;
    std::string (*shown)(std::string_view value);
};

std::string shown_baud(std::string_view value)
{
    return value.size() == 4 ? std::to_string(from_four_bytes(value)) + " baud" : "an unreadable baud rate";
}

std::string shown_byte(std::string_view value, std::string (*text)(std::uint8_t))
{
    return value.size() == 1 ? text(static_cast<std::uint8_t>(value[0])) : "an unreadable value";
}

std::string shown_data_bits(std::string_view value)
{
    return shown_byte(value, [](std::uint8_t bits) { return std::to_string(bits) + " data bits"; });
}

std::string shown_parity(std::string_view value)
{
    return shown_byte(value, parity_text);
}

std::string shown_stop_bits(std::string_view value)
{
    return shown_byte(value, stop_text);
}

class NetworkLine final : public BoundedLine {
public:
    NetworkLine(std::string name, NetworkAddress address, const config::LineSettings& settings)
        : BoundedLine(std::move(name), timeout_ms(settings.timeout)),
          address_(std::move(address)),
          settings_(settings),
          timeout_(timeout_ms(settings.timeout))
    {
    }

    void open()
    {
        stream_ = connect_tcp(tty(), address_, network::CONNECT_DEADLINE_MS);
        if (address_.mode == NetworkAddress::Mode::Rfc2217)
            set_up_remote_line();
    }

    void write(std::string_view bytes) override
    {
        check_usable();
        const std::string wire = telnet_ ? session_.encode(bytes) : std::string(bytes);
        if (!stream_->send_all(wire))
            disconnected();
    }

    void close() override
    {
        if (mark_closed())
            stream_.reset();
    }

private:
    bool receive(std::string& buffer, int timeout_ms) override
    {
        if (closed_by_server_)
            disconnected();
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            const std::size_t before = buffer.size();
            const TcpStream::Received received = take(buffer, left_until(deadline));
            if (received == TcpStream::Received::Silent)
                return false;
            if (received == TcpStream::Received::Closed) {
                // What came before the end is still the pack's; the next
                // read tells that the line went away.
                closed_by_server_ = true;
                if (buffer.size() > before)
                    return true;
                disconnected();
            }
            if (buffer.size() > before)
                return true;
            if (left_until(deadline) == 0)
                return false;  // only Telnet's own words came
        }
    }

    // What the connection brings within `wait_ms`, its data appended to
    // `buffer` and Telnet's requests answered.
    TcpStream::Received take(std::string& buffer, int wait_ms)
    {
        if (!telnet_)
            return stream_->receive(buffer, wait_ms);
        raw_.clear();
        const TcpStream::Received received = stream_->receive(raw_, wait_ms);
        std::string replies;
        session_.decode(raw_, buffer, replies);
        if (!replies.empty() && received != TcpStream::Received::Closed && !stream_->send_all(replies))
            return TcpStream::Received::Closed;
        return received;
    }

    static int left_until(Clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return static_cast<int>(std::max<long long>(left, 0));
    }

    // The Telnet negotiation, then the four settings, each confirmed by the
    // server before anything reaches the pack. What the line brings
    // meanwhile belongs to no exchange of ours and is dropped, as a local
    // port drops what it held before it was opened.
    void set_up_remote_line()
    {
        telnet_ = true;
        const int wait_ms = std::max(timeout_, LEAST_NEGOTIATION_MS);
        if (!stream_->send_all(session_.opening()))
            lost_during_set_up();
        await([this] { return session_.com_port() != telnet::Agreement::Asked; }, wait_ms,
              "did not answer the Telnet negotiation within " + seconds(wait_ms) +
                  ": check that it serves this port with RFC 2217, or give the port as socket://" + host_port() +
                  " for a raw TCP server");
        if (session_.com_port() != telnet::Agreement::Accepted)
            refuse("does not offer RFC 2217 (it refused the COM-PORT option): give the port as "
                   "socket://" + host_port() + " if it is a raw TCP server, or turn RFC 2217 on for this port");
        if (settings_.byte_size < 5 || settings_.byte_size > 8)
            throw tellwire::PortError("cannot open port " + tty() + ": " + std::to_string(settings_.byte_size) +
                                      " data bits per character is not a setting a serial port takes");
        const Setting settings[] = {
            {telnet::SET_BAUDRATE, four_bytes(static_cast<std::uint32_t>(settings_.baud_rate)), shown_baud},
            {telnet::SET_DATASIZE, std::string(1, static_cast<char>(settings_.byte_size)), shown_data_bits},
            {telnet::SET_PARITY, std::string(1, static_cast<char>(parity_code(settings_.parity))), shown_parity},
            {telnet::SET_STOPSIZE, std::string(1, static_cast<char>(stop_code(settings_.stop_bits))), shown_stop_bits},
        };
        session_.forget_answers();
        std::string commands;
        for (const Setting& setting : settings)
            commands += telnet::Session::com_port_command(setting.command, setting.value);
        if (!stream_->send_all(commands))
            lost_during_set_up();
        for (const Setting& setting : settings) {
            await([this, &setting] { return session_.answer(setting.command).has_value(); }, wait_ms,
                  "did not confirm " + setting.shown(setting.value) + " within " + seconds(wait_ms) +
                      ": it may not let a client set its line");
            const std::string& answer = *session_.answer(setting.command);
            if (answer != setting.value)
                refuse("refused to set its line to " + setting.shown(setting.value) +
                       " (it answered " + setting.shown(answer) + "): nothing was sent to the pack; allow the "
                       "setting on the server");
        }
    }

    template <typename Done>
    void await(Done done, int wait_ms, const std::string& silence)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
        std::string dropped;
        while (!done()) {
            const int left = left_until(deadline);
            if (left == 0)
                refuse(silence);
            dropped.clear();
            if (take(dropped, left) == TcpStream::Received::Closed)
                lost_during_set_up();
        }
    }

    [[noreturn]] void lost_during_set_up()
    {
        refuse("closed the connection while the line was being set up: check that no other "
               "client holds the port and that the server may open its serial line");
    }

    [[noreturn]] void refuse(const std::string& why)
    {
        stream_.reset();
        throw tellwire::PortError("cannot open port " + tty() + ": " + address_.where() + " " + why);
    }

    std::string host_port() const
    {
        return (address_.host.find(':') != std::string::npos ? "[" + address_.host + "]" : address_.host) + ":" +
               address_.port;
    }

    static std::string seconds(int ms)
    {
        return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    }

    NetworkAddress address_;
    config::LineSettings settings_;
    int timeout_;
    std::unique_ptr<TcpStream> stream_;
    bool telnet_ = false;
    telnet::Session session_;
    std::string raw_;
    bool closed_by_server_ = false;
};

}  // namespace

std::unique_ptr<tellwire::Port> open_network_line(const std::string& name, const config::LineSettings& settings)
{
    auto line = std::make_unique<NetworkLine>(name, parse_network_address(name), settings);
    line->open();
    return line;
}

}  // namespace cellgate
