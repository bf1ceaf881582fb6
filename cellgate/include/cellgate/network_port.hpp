// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

#include "cellgate/cellgate_export.h"

namespace cellgate {

// Whether a port name stands for a serial line on a serial device server
// rather than a port of this computer: "rfc2217://HOST:PORT" (Telnet with
// the COM-PORT option, which sets the remote line to the line settings of
// config) or "socket://HOST:PORT" (the bytes as they are, on the line as the
// server has set it). init_serial opens either; whether the name is whole
// (a host, a port number, no user or password) is told when it opens.
CELLGATE_EXPORT bool is_network_port(std::string_view name);

// Checks a network port's name without connecting: throws
// tellwire::PortError "cannot open port <name>: <what is wrong>", as
// init_serial would, for one that is not whole.
CELLGATE_EXPORT void check_network_port(const std::string& name);

}  // namespace cellgate
