// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <string>

#include "frame/config.hpp"
#include "tellwire/port.hpp"

namespace cellgate {

// Opens the serial line behind a serial device server that `name`
// ("rfc2217://HOST:PORT" or "socket://HOST:PORT") stands for, with the
// promises of every line of cellgate (BoundedLine) and the read timeout of
// `settings`. In RFC 2217 mode the server's line is set to `settings` and
// each setting is checked against the server's answer before the
// line is handed out; a raw TCP line is as the server has set it. Throws
// tellwire::PortError "cannot open port <name>: ..." naming the host and
// port. A connection the server ends or resets is "<name>: device
// disconnected", as a local line that hangs up. Any thread.
std::unique_ptr<tellwire::Port> open_network_line(const std::string& name, const config::LineSettings& settings);

}  // namespace cellgate
