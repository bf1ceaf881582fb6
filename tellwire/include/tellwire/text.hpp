#pragma once

#include <string_view>

#include "tellwire/tellwire_export.h"

namespace tellwire {

// True when `text` is well-formed UTF-8: no stray continuation byte, no
// overlong form, no surrogate, nothing beyond U+10FFFF.
TELLWIRE_EXPORT bool is_utf8(std::string_view text);

}  // namespace tellwire
