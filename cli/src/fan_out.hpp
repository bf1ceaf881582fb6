// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <vector>

#include "console.hpp"
#include "port_run.hpp"
#include "render.hpp"
#include "request.hpp"

namespace vx7kcli {

// Runs the request on every port at once, each on a thread of its own, and
// returns their outcomes in the order the ports were given, once all have
// finished. The ports' threads share `history`.
std::vector<Outcome> run_ports(const Request& request, Console& console, const HistoryAccess& history);

}  // namespace vx7kcli
