// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "vx7ksim/simulator.hpp"

namespace servicepane_test {

// How many command lines the simulated pack took that begin with `prefix`.
inline int commands_starting(const vx7ksim::Simulator& simulator, const std::string& prefix)
{
    int n = 0;
    for (const std::string& command : simulator.commands())
        n += command.starts_with(prefix) ? 1 : 0;
    return n;
}

}  // namespace servicepane_test
