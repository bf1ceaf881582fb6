#pragma once

namespace app {

// Builds the root window and the main window, runs the main loop until the
// user closes the window, and returns the loop's exit code. Returns at once
// then, even while an identification still waits on a silent pack: the
// worker runs on a daemon thread that never touches the closed window.
int start_app();

}  // namespace app
