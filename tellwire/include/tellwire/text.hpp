// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

#include "tellwire/tellwire_export.h"

namespace tellwire {

// True when `text` is well-formed UTF-8: no stray continuation byte, no
// overlong form, no surrogate, nothing beyond U+10FFFF.
TELLWIRE_EXPORT bool is_utf8(std::string_view text);

// A text from the pack made safe to show a person on a terminal or in a
// window: control bytes (below 0x20, 0x7F, and the C1 controls U+0080 to
// U+009F) and bytes that are not part of well-formed UTF-8 are written as the
// Mismatch line writes them (\t \n \r \xNN), a backslash as two, and the
// rest, printable ASCII and well-formed UTF-8, stands for itself. So
// "ESC[2J" cannot clear a screen and "FAULT\b\b\b\b\bOK" cannot pass for "OK".
TELLWIRE_EXPORT std::string escape_for_display(std::string_view bytes);
// The same, appended to `out`: for a listing that writes many texts into
// one buffer without a string of each.
TELLWIRE_EXPORT void append_for_display(std::string& out, std::string_view bytes);

// escape_for_display for a text whose backslashes are no pack's: a path
// (C:\Users\...), a port (\\.\COM12), or a message that carries the pack's
// words escaped once already. Where nothing but its backslashes would be
// escaped, it is shown as it is, with single ones; any other is escaped whole.
TELLWIRE_EXPORT std::string display_text(std::string_view text);
// The same, appended to `out`.
TELLWIRE_EXPORT void append_display_text(std::string& out, std::string_view text);

}  // namespace tellwire
