// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace windowbench {

// Runs the UI thread's events until `done` holds, asking it every
// millisecond, as a technician waits for a window to get somewhere. Throws
// std::runtime_error naming `what` once `limit` has passed without it, so
// that a window that never gets there ends the benchmark instead of hanging it.
void run_events_until(const std::function<bool()>& done, std::chrono::milliseconds limit, const std::string& what);

}  // namespace windowbench
