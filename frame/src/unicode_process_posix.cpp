// SPDX-License-Identifier: Apache-2.0
#include <cstdlib>

#include "frame/unicode_process.hpp"

// POSIX systems hand a program its arguments and environment as bytes, in
// the locale's encoding, which is UTF-8 wherever these programs run.
namespace frame {

std::vector<std::string> utf8_arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> utf8_environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

Utf8Console::Utf8Console() = default;
Utf8Console::~Utf8Console() = default;

}  // namespace frame
