// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "cellgate/operations.hpp"

namespace servicepane {

// The window runs the operations of cellgate's table, one at a time.
using cellgate::Operation;

}  // namespace servicepane
