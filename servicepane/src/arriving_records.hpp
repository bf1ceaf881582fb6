// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace servicepane {

// The records of the running log download as they arrive: posted by its
// worker, taken by the window's refresh, which shows them. The worker never
// waits for the window to show them.
class ArrivingRecords {
public:
    // A new download begins: nothing has arrived.
    void clear();
    void post(std::string_view bytes);
    // The records posted since the last take, each as received.
    std::vector<std::string> take();

private:
    std::mutex guard_;
    std::vector<std::string> records_;
};

}  // namespace servicepane
