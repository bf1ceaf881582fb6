// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>

#include "cellgate/battery_vx_interface.hpp"

namespace servicepane {

class ConsoleLog;

// Opens ports with init_serial and traces every command and answer on them
// into `log`, which the opener keeps alive.
cellgate::PortOpener traced_opener(std::shared_ptr<ConsoleLog> log);

}  // namespace servicepane
