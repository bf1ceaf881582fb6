// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace tellwire::detail {

// The escape that the Mismatch line uses for a byte that does not stand for
// itself: \t \n \r, and \xNN in lower-case hex for every other byte.
inline void append_escaped(std::string& out, unsigned char byte)
{
    static constexpr char hex[] = "0123456789abcdef";
    switch (byte) {
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    default:
        out += "\\x";
        out += hex[byte >> 4];
        out += hex[byte & 0xf];
    }
}

}  // namespace tellwire::detail
