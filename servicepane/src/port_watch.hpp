// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "port_list.hpp"

namespace identpane {
class UiHandoff;
}

namespace servicepane {

// Looks at the system's ports at a steady interval on a thread of its own,
// and hands each list to the UI thread: a look reads udev or sysfs for some
// milliseconds, which the UI thread would spend not drawing a transfer's
// progress.
class PortWatch {
public:
    // `found` runs on the UI thread, through `handoff`, and only while its
    // receiver exists. The first look comes one interval from now.
    PortWatch(std::shared_ptr<identpane::UiHandoff> handoff, std::chrono::milliseconds interval,
              std::function<void(const std::vector<PortEntry>&)> found);
    // Waits for a look under way to end (milliseconds): close the handoff
    // first, so that a list waiting for the UI thread is dropped.
    ~PortWatch();
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;

private:
    void watch();

    std::shared_ptr<identpane::UiHandoff> handoff_;
    std::chrono::milliseconds interval_;
    std::function<void(const std::vector<PortEntry>&)> found_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once everything above is set
};

}  // namespace servicepane
