// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

namespace app {

// What packwarden is told on its command line.
struct CommandLine {
    std::string port;         // --port NAME: the port chosen at start
    std::string history_url;  // --history-url URL: the service history's store for this run
    bool no_history = false;  // --no-history: nothing recorded in this run
};

// The program's own arguments, program name first. start_app is called
// without them, so they are taken from the system.
std::vector<std::string> program_arguments();

// Reads the arguments that the application kept (Qt's own options taken
// out). Prints the help or the version and ends the program when asked
// for, and ends it with a message on a bad argument, as Qt's parser does.
CommandLine read_command_line(const std::vector<std::string>& arguments);

// True when the arguments ask for the help or the version only, which needs
// no display.
bool asks_for_text_only(const std::vector<std::string>& arguments);

}  // namespace app
