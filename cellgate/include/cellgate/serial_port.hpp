// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <string>

#include "cellgate/cellgate_export.h"
#include "cellgate/low_latency.hpp"
#include "frame/config.hpp"
#include "tellwire/port.hpp"

namespace cellgate {

// Opens the serial port `tty` (COM3, /dev/ttyUSB0, or the path of a
// pseudo-terminal) with the line settings `settings` (config's variables as
// they stand at the call, unless given), and clears whatever the line held before it was opened.
//
// The read timeout of the returned port measures silence: a read ends once
// nothing has arrived for settings.timeout seconds, and the moment its
// terminator arrives. One read returns at most 1 MiB, so a babbling line
// cannot exhaust memory, and lasts at most ten read timeouts: on a line
// that keeps sending without ever ending an answer, the read ends there as a
// timeout ends, with the bytes that arrived (none are kept for the next
// read), and cut_short() gives "<port>: the line kept talking: ..." until the
// next read, for the caller to add to the failure that follows.
//
// The port is the caller's alone while it is open: another program cannot
// open it, nor can a second init_serial in this one.
//
// The port must be created, used and destroyed on one thread. Outside
// Windows it is a QSerialPort, which needs a thread with Qt's event
// dispatcher: the main thread once the QCoreApplication exists, or a thread
// that a QThread started; on any other thread (a std::thread) the opening is
// refused, as Qt would complain there on standard error. On Windows the port
// is the system's own handle, and any thread will do. This is why every
// thread that opens a port is a QThread (docs/threads.md). Throws
// tellwire::PortError "cannot open port <port>: <reason>", with the operating
// system's detail, when it cannot be opened: no such port; in use by another
// program; no permission to use it (on Linux with what to do: add the user
// to the dialout group); or it is a regular file, a folder or another kind
// of file, or a device that is no terminal, not a serial port. A path that is
// no device is refused without being opened. A write or read on a line that
// has hung up throws PortError "<port>: device disconnected".
//
// On Windows a port is opened by its device name (\\.\COM10), which reaches
// COM10 and above; Windows cannot tell a port held by another program from
// one the user may not open, and says "in use by another program" for both.
//
// A name of the form rfc2217://HOST:PORT or socket://HOST:PORT opens the
// line of a serial device server instead (network_port.hpp), on the
// system's own sockets and on any thread, with the same read promises; it
// fails with PortError "cannot open port <name>: ..." naming the host and
// port, and a connection the server ends is "<name>: device disconnected".
//
// A USB serial adapter's line is asked for low latency once it is open
// (system_low_latency()); a refusal is told, not thrown. Windows has no such
// request: there only the driver's own setting changes the adapter's timer.
CELLGATE_EXPORT std::unique_ptr<tellwire::Port> init_serial(
    const std::string& tty, const config::LineSettings& settings = config::line_settings());

// The same, with `latency` deciding whether and how the low-latency request
// is made; it must outlive the port.
CELLGATE_EXPORT std::unique_ptr<tellwire::Port> init_serial_with_latency(
    const std::string& tty, LowLatency& latency, const config::LineSettings& settings = config::line_settings());

}  // namespace cellgate
