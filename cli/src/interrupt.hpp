#pragma once

namespace vx7kcli {

// Ctrl-C and SIGTERM ask every running procedure to stop between two
// exchanges, so that ports are released and the packs' states told; a second
// signal ends the program at once, the way the signal always would.
void install_interrupt_handlers();

// A stop has been asked for.
bool interrupted();

// The exit status of a run stopped by a signal: 128 and its number (130 for
// SIGINT, 143 for SIGTERM); 0 when none came.
int interrupt_status();

}  // namespace vx7kcli
