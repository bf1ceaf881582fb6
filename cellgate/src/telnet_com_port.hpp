// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Telnet (RFC 854) as the client of a serial device server speaks it, with
// the options a serial line needs: COM-PORT-OPTION (RFC 2217), which sets
// the server's line, BINARY (RFC 856), so that every byte passes as it is,
// and SUPPRESS-GO-AHEAD (RFC 858). No sockets here: bytes in, bytes out.
namespace cellgate::telnet {

constexpr std::uint8_t IAC = 255;
constexpr std::uint8_t DONT = 254;
constexpr std::uint8_t DO = 253;
constexpr std::uint8_t WONT = 252;
constexpr std::uint8_t WILL = 251;
constexpr std::uint8_t SB = 250;
constexpr std::uint8_t SE = 240;

constexpr std::uint8_t BINARY = 0;
constexpr std::uint8_t SUPPRESS_GO_AHEAD = 3;
constexpr std::uint8_t COM_PORT_OPTION = 44;

// The COM-PORT commands that set the line; the server answers each with the
// command plus 100 and the value it has set.
constexpr std::uint8_t SET_BAUDRATE = 1;
constexpr std::uint8_t SET_DATASIZE = 2;
constexpr std::uint8_t SET_PARITY = 3;
constexpr std::uint8_t SET_STOPSIZE = 4;
constexpr std::uint8_t SERVER_ANSWER = 100;

// One side's state of one option.
enum class Agreement { Unasked, Asked, Accepted, Refused };

// The client's half of a Telnet session: what it asks for, how it answers
// the server's requests, and how data is framed each way.
class Session {
public:
    // IAC WILL COM-PORT-OPTION, and BINARY and SUPPRESS-GO-AHEAD asked for
    // both ways.
    std::string opening();

    // IAC SB COM-PORT-OPTION `command` `value` IAC SE, IAC doubled within.
    static std::string com_port_command(std::uint8_t command, std::string_view value);

    // The bytes that carry `data` to the server: IAC doubled, and a CR that
    // is not followed by LF sent as CR NUL while the client may not send
    // binary (a lone CR means nothing in Telnet's own text form).
    std::string encode(std::string_view data) const;

    // Takes bytes from the server, which may end inside a Telnet command:
    // appends the data they carry to `data` (IAC IAC as one 255, a CR NUL
    // as CR where the server does not send binary), and to `replies` what
    // the client must send back for the option requests among them.
    void decode(std::string_view bytes, std::string& data, std::string& replies);

    // Whether the server takes COM-PORT commands: Accepted once it said DO,
    // Refused once it said DONT.
    Agreement com_port() const { return local_[COM_PORT_OPTION]; }
    bool sends_binary() const { return local_[BINARY] == Agreement::Accepted; }

    // The value the server last answered to a COM-PORT `command`
    // (SET_BAUDRATE and the others), or none yet.
    const std::optional<std::string>& answer(std::uint8_t command) const { return answers_[command]; }
    void forget_answers() { answers_ = {}; }

private:
    enum class State { Data, Command, Option, Sub, SubCommand };

    void option(std::uint8_t verb, std::uint8_t option, std::string& replies);
    void sub_negotiation_ended();
    static bool wanted(std::uint8_t option);

    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    bool after_cr_ = false;
    std::string sub_;
    std::array<Agreement, 256> local_{};   // what the client does (WILL/WONT)
    std::array<Agreement, 256> remote_{};  // what the server does (DO/DONT)
    std::array<std::optional<std::string>, 256> answers_{};
};

}  // namespace cellgate::telnet
