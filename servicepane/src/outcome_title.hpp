// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "servicepane/servicepane_export.h"

#include <QString>

#include "servicepane/operation.hpp"

namespace servicepane {

// The headline of the box that tells how an operation ended early, above
// its cause: "Firmware Update Failed", "Log Download Stopped", "ACT->FLASH
// Failed".
SERVICEPANE_EXPORT QString outcome_title(Operation operation, bool stopped);

}  // namespace servicepane
