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

// An answer that must be ASCII held a byte from 0x80 up (or a text that must
// be UTF-8 was not).
class TELLWIRE_EXPORT DecodingError : public std::runtime_error {
public:
    explicit DecodingError(const std::string& message);
    ~DecodingError() override;
};

// A text to be sent cannot be put on one console command line: it holds a
// byte outside printable ASCII. Raised before anything is written.
class TELLWIRE_EXPORT EncodingError : public std::runtime_error {
public:
    explicit EncodingError(const std::string& message);
    ~EncodingError() override;
};

}  // namespace tellwire
