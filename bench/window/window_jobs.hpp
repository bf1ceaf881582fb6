// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vx7ksim/simulator.hpp"

// The jobs a window runs while the probe watches its UI thread. Each comes
// with the window that runs it and the simulated pack it talks to.
namespace windowbench {

struct WindowJob {
    std::string name;
    // How many times it is run and measured: a long job fewer times, so
    // that the whole table stays within its time.
    int runs = 0;
    // True once the window takes the job, as a technician waits for the
    // button to be enabled.
    std::function<bool()> ready;
    // Starts the job on the UI thread, as a click would, and returns once it
    // goes on by itself: at once, or once the dialogs a technician answers
    // before the work begins (a file to choose, a confirmation) are answered
    // and gone, so that what is timed is the window working, not them.
    std::function<void()> start;
    // True until the job has finished, asked on the UI thread.
    std::function<bool()> running;
    // Once it has finished: true when it did its work, so that a failure
    // (which a message box would report) is never what was timed.
    std::function<bool()> succeeded;
    // Where the job's whole time is a figure too: the bar it is held to.
    std::optional<double> time_bar;
    // Prints the rows of what else the job shows, after its runs; may be empty.
    std::function<void()> after;
};

// Everything one kind of window needs for its jobs: the pack, the root
// window, the window itself. Destroyed after its last job has finished.
// Built with `quick` (scripts/bench --quick), its jobs run fewer times and
// may be smaller; their names say what they ran.
class WindowBench {
public:
    virtual ~WindowBench() = default;
    virtual std::vector<WindowJob> jobs() = 0;
};

// The identification window (identpane::AppVX7K) on a pack whose line runs
// at `options.line_speed`: its one job, an identification.
std::unique_ptr<WindowBench> identification_window(vx7ksim::Options options, bool quick);

// packwarden's service window (servicepane::ServiceWindow) on a pack whose
// line runs at `options.line_speed`, its pack identified beforehand: a log
// download, and a firmware update whose pages are most of its time.
std::unique_ptr<WindowBench> service_window(vx7ksim::Options options, bool quick);

// The same on an unpaced line: one update of 100,000 pages (10,000 with
// `quick`), whose console trace is two lines a page, and the window's memory
// after it beside the window idle before it.
std::unique_ptr<WindowBench> long_update_window(vx7ksim::Options options, bool quick);

// This process's resident memory now, in KiB.
long resident_kib();

// packwarden's service window on a pack with a production line's records in
// its service history (100,000; 10,000 with `quick`), its History tab in
// view: an identification, timed to the tab's first rows.
std::unique_ptr<WindowBench> history_window(vx7ksim::Options options, bool quick);

}  // namespace windowbench
