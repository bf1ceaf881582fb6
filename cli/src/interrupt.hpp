// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace vx7kcli {

// Ctrl-C and SIGTERM ask every running procedure to stop between two
// exchanges, so that ports are released and the packs' states told; a
// second one ends the program at once, the way the signal always would.
// SIGHUP (a closed terminal, a lost SSH session) stops the same way, except
// an update past its erase, which goes on to its end and is recorded: nobody
// is there to run it again, and a pack left without firmware cannot run.
// Started with SIGHUP ignored (nohup), it stays ignored.
// SIGPIPE is ignored from then on: an output whose reader went away fails as
// a write, and no pack's work is cut short for it.
void install_interrupt_handlers();

// Ctrl-C or SIGTERM came.
bool stop_requested();
// SIGHUP came.
bool hung_up();
// Any of them came.
bool interrupted();

// The exit status of a run stopped by a signal: 128 and its number (130 for
// SIGINT, 143 for SIGTERM, 129 for SIGHUP), the stop request's before a
// hangup's; 0 when none came.
int interrupt_status();

}  // namespace vx7kcli
