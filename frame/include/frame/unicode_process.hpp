// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/frame_export.h"

// What a program takes from the system and gives back to it as text, in
// UTF-8 on every system. On Windows, main's argv and getenv are in the ANSI
// code page, where "Łukasz" arrives as "Lukasz" and a Cyrillic name as
// "???????": there these read the wide-character forms instead. One file
// per system does it (unicode_process_windows.cpp, unicode_process_posix.cpp).
namespace frame {

// The program's arguments as UTF-8, its name first. Windows: read again
// from the wide command line (GetCommandLineW); elsewhere `argv` as it is.
FRAME_EXPORT std::vector<std::string> utf8_arguments(int argc, char** argv);

// The environment variable `name` as UTF-8; nothing when it is not set.
FRAME_EXPORT std::optional<std::string> utf8_environment(const char* name);

// While one lives, UTF-8 written to a Windows console shows as written: the
// console's output code page is UTF-8, and the one it had comes back when it
// ends (the console outlives the program). Output to a file or a pipe is
// untouched, its bytes stay UTF-8; elsewhere it does nothing.
class FRAME_EXPORT Utf8Console {
public:
    Utf8Console();
    ~Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    unsigned int previous_code_page_ = 0;  // 0: nothing to give back
};

}  // namespace frame
