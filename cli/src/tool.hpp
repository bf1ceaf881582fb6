// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace vx7kcli {

// Exit statuses of vx7k; with several ports the highest one wins.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_PACK = 1;   // a pack answered unexpectedly or not at all
inline constexpr int EXIT_USAGE = 2;  // the command line or its input files are wrong
inline constexpr int EXIT_PORT = 3;   // a port could not be opened
inline constexpr int EXIT_HISTORY = 4;  // the service history could not be opened, read or written

// The whole program after the Qt application object exists: parses the
// command line, runs the command on every port and returns the exit status.
int run_tool(int argc, char** argv);

}  // namespace vx7kcli
