// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string_view>
#include <vector>

#include "request.hpp"

namespace vx7kcli {

// One command of vx7k as its help lists it.
struct CommandInfo {
    std::string_view name;
    std::string_view help;
    Command command;
};

// Every command: ports, then one for each row of cellgate's operations
// table in its order, then history.
std::vector<CommandInfo> commands();

}  // namespace vx7kcli
