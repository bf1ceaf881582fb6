// SPDX-License-Identifier: Apache-2.0
#include "telnet_com_port.hpp"

namespace cellgate::telnet {
namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

void put(std::string& out, std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    out.push_back(static_cast<char>(a));
    out.push_back(static_cast<char>(b));
    out.push_back(static_cast<char>(c));
}

void double_iac(std::string& out, std::string_view bytes)
{
    for (const char c : bytes) {
        out.push_back(c);
        if (static_cast<std::uint8_t>(c) == IAC)
            out.push_back(c);
    }
}

}  // namespace

bool Session::wanted(std::uint8_t option)
{
    return option == COM_PORT_OPTION || option == BINARY || option == SUPPRESS_GO_AHEAD;
}

std::string Session::opening()
{
    std::string out;
    put(out, IAC, WILL, COM_PORT_OPTION);
    local_[COM_PORT_OPTION] = Agreement::Asked;
    for (const std::uint8_t option : {BINARY, SUPPRESS_GO_AHEAD}) {
        put(out, IAC, WILL, option);
        put(out, IAC, DO, option);
        local_[option] = Agreement::Asked;
        remote_[option] = Agreement::Asked;
    }
    return out;
}

std::string Session::com_port_command(std::uint8_t command, std::string_view value)
{
    std::string out;
    put(out, IAC, SB, COM_PORT_OPTION);
    double_iac(out, std::string_view(reinterpret_cast<const char*>(&command), 1));
    double_iac(out, value);
    out.push_back(static_cast<char>(IAC));
    out.push_back(static_cast<char>(SE));
    return out;
}

std::string Session::encode(std::string_view data) const
{
    std::string out;
    out.reserve(data.size() + 8);
    const bool binary = sends_binary();
    for (std::size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        out.push_back(c);
        if (static_cast<std::uint8_t>(c) == IAC)
            out.push_back(c);
        else if (c == CR && !binary && (i + 1 == data.size() || data[i + 1] != LF))
            out.push_back('\0');
    }
    return out;
}

void Session::decode(std::string_view bytes, std::string& data, std::string& replies)
{
    const bool binary = remote_[BINARY] == Agreement::Accepted;
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        switch (state_) {
        case State::Data:
            if (byte == IAC) {
                state_ = State::Command;
                break;
            }
            if (after_cr_ && byte == 0 && !binary) {
                after_cr_ = false;
                break;
            }
            after_cr_ = c == CR;
            data.push_back(c);
            break;
        case State::Command:
            state_ = State::Data;
            if (byte == IAC) {
                after_cr_ = false;
                data.push_back(c);
            } else if (byte == WILL || byte == WONT || byte == DO || byte == DONT) {
                verb_ = byte;
                state_ = State::Option;
            } else if (byte == SB) {
                sub_.clear();
                state_ = State::Sub;
            }
            // Any other command (NOP, GA, a break) carries nothing for the line.
            break;
        case State::Option:
            option(verb_, byte, replies);
            state_ = State::Data;
            break;
        case State::Sub:
            if (byte == IAC)
                state_ = State::SubCommand;
            else
                sub_.push_back(c);
            break;
        case State::SubCommand:
            if (byte == IAC) {
                sub_.push_back(c);
                state_ = State::Sub;
            } else {
                // SE, or any other command, ends the sub-negotiation.
                sub_negotiation_ended();
                state_ = State::Data;
            }
            break;
        }
    }
}

// The client asks once and answers a request only when it changes the
// option's state, so that two sides never answer each other for ever.
void Session::option(std::uint8_t verb, std::uint8_t option, std::string& replies)
{
    const bool server_does = verb == WILL || verb == WONT;
    Agreement& agreement = server_does ? remote_[option] : local_[option];
    const bool offered = verb == WILL || verb == DO;
    if (offered && wanted(option)) {
        if (agreement != Agreement::Asked && agreement != Agreement::Accepted)
            put(replies, IAC, server_does ? DO : WILL, option);
        agreement = Agreement::Accepted;
    } else if (offered) {
        if (agreement != Agreement::Refused)
            put(replies, IAC, server_does ? DONT : WONT, option);
        agreement = Agreement::Refused;
    } else {
        if (agreement == Agreement::Accepted)
            put(replies, IAC, server_does ? DONT : WONT, option);
        agreement = Agreement::Refused;
    }
}

void Session::sub_negotiation_ended()
{
    if (sub_.size() < 2 || static_cast<std::uint8_t>(sub_[0]) != COM_PORT_OPTION)
        return;
    const auto command = static_cast<std::uint8_t>(sub_[1]);
    if (command >= SERVER_ANSWER)
        answers_[command - SERVER_ANSWER] = sub_.substr(2);
}

}  // namespace cellgate::telnet
