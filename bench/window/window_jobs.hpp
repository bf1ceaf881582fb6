#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vx7ksim/simulator.hpp"

// The jobs a window runs while the probe watches its UI thread. Each comes
// with the window that runs it and the simulated pack it talks to.
namespace windowbench {

struct WindowJob {
    std::string name;
    // True once the window takes the job, as a technician waits for the
    // button to be enabled.
    std::function<bool()> ready;
    // Starts the job on the UI thread, as a click would, and returns at once.
    std::function<void()> start;
    // True until the job has finished, asked on the UI thread.
    std::function<bool()> running;
    // Once it has finished: true when it did its work, so that a failure
    // (which a message box would report) is never what was timed.
    std::function<bool()> succeeded;
};

// Everything one kind of window needs for its jobs: the pack, the root
// window, the window itself. Destroyed after its last job has finished.
class WindowBench {
public:
    virtual ~WindowBench() = default;
    virtual std::vector<WindowJob> jobs() = 0;
};

// The identification window (identpane::AppVX7K) on a pack whose line runs
// at `options.line_speed`: its one job, an identification.
std::unique_ptr<WindowBench> identification_window(vx7ksim::Options options);

}  // namespace windowbench
