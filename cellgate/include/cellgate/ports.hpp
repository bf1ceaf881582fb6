// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cellgate/cellgate_export.h"
#include "frame/interface_selection.hpp"

namespace cellgate {

// The machine's serial ports, in data::port_comes_before's order, and then
// every live simulated port: a symlink in data::simulated_ports_folder()
// whose target exists. A stale link is skipped. A machine's port is named as
// it is opened: on Windows by its COM name, elsewhere by its device path.
CELLGATE_EXPORT std::vector<std::string> available_ports();

// The same ports, in the same order, with what the system knows of each
// (data::describe_ports). Any thread.
CELLGATE_EXPORT std::vector<data::PortDetails> describe_ports();

// The one name of the port given as `given`, which the history, the window
// and vx7k all use: on Windows a COM port's (COM12 also for com12 and
// \\.\COM12, the form CreateFile takes); elsewhere the name as given, since a
// device path's case matters there.
CELLGATE_EXPORT std::string port_name(std::string_view given);

}  // namespace cellgate
