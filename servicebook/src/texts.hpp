// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

// A pack's texts are any bytes it sends: a NUL, a control byte, bytes that
// are not UTF-8. PostgreSQL's text holds no NUL and only well-formed UTF-8,
// and SQLite's ends at a NUL for some readers; so both stores keep the texts
// as they are shown (tellwire::escape_for_display: "mcu\x00app", a backslash
// as two), the same in both, and read back to the bytes they stand for.
namespace servicebook::detail {

std::string stored_text(std::string_view bytes);
// The bytes a stored text stands for; an escape it does not know stays as written.
std::string text_from_store(std::string_view stored);

}  // namespace servicebook::detail
