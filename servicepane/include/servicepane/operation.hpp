// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace servicepane {

// The service operations the window runs, one at a time.
enum class Operation {
    AddressChange,
    FirmwareUpdate,
    Log,
    VerboseLog,
    StringStates,
    Maintenance,
};

}  // namespace servicepane
