// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>

#include "vx7ksim/simulator.hpp"

namespace vx7ksim_app {

// What vx7k-sim's command line asks for: the simulator's options, or the
// status to end with at once, after --help, --version or a usage error,
// whose text has been printed then.
struct CommandLine {
    vx7ksim::Options options;
    std::optional<int> exit_status;
};

CommandLine parse_command_line(int argc, char** argv);

}  // namespace vx7ksim_app
