// SPDX-License-Identifier: Apache-2.0
#include "tellwire/port.hpp"

namespace tellwire {

Port::~Port() = default;

std::string Port::read_line()
{
    return read_until("\n");
}

std::string Port::cut_short() const
{
    return {};
}

// Ignores both durations and returns at once with an empty string, without reading anything from
// the port.
std::string Port::read_until_quiet(std::chrono::milliseconds, std::chrono::milliseconds)
{
    return {};
}

}  // namespace tellwire
