// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// What the Win32 error codes of a serial port mean to a technician. Codes are
// DWORDs; unsigned long is the same type, and keeps <windows.h> out of here.
namespace cellgate::windows_port {

// The system's own text for `code` ("Access is denied."), in UTF-8.
std::string system_message(unsigned long code);

// Why CreateFile could not open a port, in the words of every serial line of
// cellgate: "no such port", "in use by another program", or "it cannot be
// opened".
std::string open_failure_reason(unsigned long code);

// Whether CreateFile's `code` means that the port exists but another handle
// holds it. A COM port is exclusive: Windows refuses a second opening with
// ERROR_ACCESS_DENIED, whoever asks.
bool means_in_use(unsigned long code);

// Whether a read, write or status call failing with `code` on an open port
// means that its device went away: a USB adapter pulled out, or (under wine)
// a line that hung up.
bool means_disconnected(unsigned long code);

}  // namespace cellgate::windows_port
