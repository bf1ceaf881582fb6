// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "tellwire/tellwire_export.h"

namespace tellwire {

// An open serial line to one console, as the transport needs it. Bytes are
// carried in std::string; nothing here decodes them.
//
// A port keeps its own receive buffer: bytes that arrive after the point
// where a read stops stay there and begin the next read.
//
// Every operation throws PortError when the line fails (closed port, device
// gone, write refused); a read that merely times out is no error.
class TELLWIRE_EXPORT Port {
public:
    Port() = default;
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    virtual ~Port();

    // Writes all of `bytes` before it returns.
    virtual void write(std::string_view bytes) = 0;

    // Returns the bytes received up to and including the first occurrence of
    // `terminator`. If the line stays silent for the port's read timeout
    // before the terminator arrives, returns everything received so far,
    // possibly nothing: a result that does not end with `terminator` means
    // the timeout was reached. Returns the moment the terminator arrives.
    // A port may also bound a read's whole length, for a line that never
    // falls silent; past that bound the read ends as a timeout ends, with
    // what arrived, and cut_short() says why.
    virtual std::string read_until(std::string_view terminator) = 0;

    // read_until with a single line feed.
    std::string read_line();

    // Why the last read ended without its terminator while bytes were still
    // arriving ("COM3: the line kept talking: ..."), for a caller to add to
    // the message of the failure that follows; empty when it ended at its
    // terminator or in silence, and for a port that bounds no read.
    virtual std::string cut_short() const;

    // Returns the bytes received, those waiting in the port's buffer first,
    // until the line has been silent for `quiet` after a byte, or until
    // `limit` has passed in all, whichever comes first; possibly nothing.
    // For what a console sends on its own, as while it restarts. A port
    // that cannot wait for silence returns nothing at once: this default.
    virtual std::string read_until_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);

    // Closes the line. Closing a closed port does nothing; any operation
    // after it but another close throws PortError.
    virtual void close() = 0;
};

}  // namespace tellwire
