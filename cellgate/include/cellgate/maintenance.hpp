// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string_view>

#include "cellgate/cellgate_export.h"

namespace cellgate {

// The maintenance commands, each one line that changes the pack.
enum class Maintenance { ActToFlash, Reset, InitSoc, InitCounter };

// The command line as the console knows it: "ACT->FLASH", "RESET",
// "COUNTER, INIT SOC", "COUNTER, INIT COUNTER".
CELLGATE_EXPORT std::string_view maintenance_command(Maintenance command);

}  // namespace cellgate
