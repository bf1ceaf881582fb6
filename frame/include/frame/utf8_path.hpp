// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "frame/frame_export.h"

// Paths travel between the parts of the programs as UTF-8 text. Turned into
// a std::filesystem::path from a plain std::string, Windows would read that
// text in its ANSI code page, and a folder named "Jürgen" or "Łukasz" would
// not be found; these go through char8_t instead, on every system.
namespace frame {

// The path that the UTF-8 text `text` names.
FRAME_EXPORT std::filesystem::path path_from_utf8(std::string_view text);

// `path` as UTF-8 text, as it is written (separators as they stand).
FRAME_EXPORT std::string utf8_of(const std::filesystem::path& path);

// `text` as the system writes a path: on Windows every / is a \ there, as
// Explorer and the console show paths; elsewhere it stays as it is.
FRAME_EXPORT std::string native_separators(std::string text);

}  // namespace frame
