// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace vx7kcli {

// Ctrl-C, SIGTERM and SIGHUP ask every running procedure to stop between
// two exchanges, so that ports are released and the packs' states told; a
// second signal ends the program at once, the way the signal always would.
// SIGPIPE is ignored from then on: an output whose reader went away fails as
// a write, and no pack's work is cut short for it.
void install_interrupt_handlers();

// A stop has been asked for.
bool interrupted();

// The exit status of a run stopped by a signal: 128 and its number (130 for
// SIGINT, 143 for SIGTERM, 129 for SIGHUP); 0 when none came.
int interrupt_status();

}  // namespace vx7kcli
