// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "request.hpp"

namespace vx7kcli {

// `vx7k history`: the records, newest first, for people, as JSON Lines
// (type "history") or as CSV; or with --log, one stored log written back
// byte for byte. Returns the exit status; every failure is reported.
int run_history(const Request& request);

}  // namespace vx7kcli
