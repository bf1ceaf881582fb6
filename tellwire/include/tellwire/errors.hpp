// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdexcept>
#include <string>

#include "tellwire/tellwire_export.h"

namespace tellwire {

// The console answered something the system did not expect, or an operation
// was asked for in a state that cannot serve it. Carries a message only; the
// console functions' messages read "<function> - no match found".
class TELLWIRE_EXPORT Error : public std::runtime_error {
public:
    explicit Error(const std::string& message);
    ~Error() override;
};

// The serial line failed: a port that cannot be opened, a write or read that
// fails, a line that hangs up. Ports throw it with the port's name and the
// operating system's words in the message; nothing in tellwire catches it.
class TELLWIRE_EXPORT PortError : public std::runtime_error {
public:
    explicit PortError(const std::string& message);
    ~PortError() override;
};

// An answer that is parsed as ASCII held a byte from 0x80 up.
class TELLWIRE_EXPORT DecodingError : public std::runtime_error {
public:
    explicit DecodingError(const std::string& message);
    ~DecodingError() override;
};

// A text to be sent cannot be put on one console command line: a page text
// holds a byte outside printable ASCII, or a record text holds a control byte
// or is not valid UTF-8. A CR or LF in either would end the command line early
// and turn the rest into a command of its own. Raised before anything is
// written.
class TELLWIRE_EXPORT EncodingError : public std::runtime_error {
public:
    explicit EncodingError(const std::string& message);
    ~EncodingError() override;
};

}  // namespace tellwire
