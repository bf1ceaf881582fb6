// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace cellgate {

// A port name of the form "rfc2217://HOST:PORT" or "socket://HOST:PORT",
// taken apart. HOST is a name, an IPv4 address or an IPv6 address in
// brackets ([::1]); PORT a number from 1 to 65535.
struct NetworkAddress {
    enum class Mode { Rfc2217, Raw };
    Mode mode = Mode::Raw;
    std::string host;  // without the brackets of an IPv6 address
    std::string port;  // the decimal number, as given

    // "127.0.0.1 port 4000", for messages.
    std::string where() const;
};

// Throws tellwire::PortError "cannot open port <name>: <what is wrong>" for
// a name that is not whole: no host, no port or one out of range, a user or
// password (which would end up in the history and in traces), or a path or
// options after the port.
NetworkAddress parse_network_address(const std::string& name);

}  // namespace cellgate
