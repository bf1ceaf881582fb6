// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace app {

// Reads the command line (--port, --history-url, --no-history, --help,
// --version), builds the root window and the service window, runs the main
// loop until the user closes the window, and returns the loop's exit code. An identification still waiting
// on a silent pack does not hold the return; a service operation is asked
// to stop and given the time of its current exchange to do so.
int start_app();

}  // namespace app
