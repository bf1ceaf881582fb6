// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "network_address.hpp"

namespace cellgate {

// A TCP connection on the system's own sockets (POSIX or Winsock), as a
// network line needs it: every wait bounded, Nagle's delay off, so that a
// command line leaves in one segment the moment it is written.
//
// Every failure throws tellwire::PortError whose message begins with
// `name`, the port's name as the user gave it, and names the host and port.
class TcpStream {
public:
    enum class Received { Bytes, Silent, Closed };

    virtual ~TcpStream() = default;

    // Writes all of `bytes`, in one call where the system takes them so.
    // False when the server has closed or reset the connection.
    virtual bool send_all(std::string_view bytes) = 0;

    // Appends what has arrived; when nothing has, waits up to `timeout_ms`
    // for something. Silent: nothing came in the whole wait. Closed: the
    // server has ended the connection (or reset it); what came before it has
    // been appended.
    virtual Received receive(std::string& buffer, int timeout_ms) = 0;
};

// Connects to `address` within `deadline_ms`, trying each address the host
// resolves to. Throws PortError "cannot open port <name>: ...": the host is
// unknown, nothing listens there, the connection was not made in time, or
// the system's own reason.
std::unique_ptr<TcpStream> connect_tcp(const std::string& name, const NetworkAddress& address, int deadline_ms);

}  // namespace cellgate
