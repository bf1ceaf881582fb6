// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "servicepane/servicepane_export.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "cellgate/progress.hpp"

namespace servicepane {

// What an operation has reported so far, as the UI thread reads it.
struct ProgressState {
    std::vector<cellgate::Phase> phases;      // in the order they began
    std::optional<cellgate::Progress> latest;  // none before the first report
    std::chrono::milliseconds in_phase{0};     // since the latest phase began
    std::size_t done_at_phase_start = 0;
    std::map<cellgate::Phase, cellgate::Progress> last;  // the latest report of every phase seen
};

// The latest progress of the running operation: written by its worker
// between two exchanges, read by the window's refresh. The worker never
// waits for the window to show it.
class SERVICEPANE_EXPORT ProgressBoard {
public:
    using Clock = std::chrono::steady_clock;

    void clear();
    void post(const cellgate::Progress& progress);
    ProgressState read(Clock::time_point now = Clock::now()) const;

private:
    mutable std::mutex guard_;
    std::vector<cellgate::Phase> phases_;
    std::optional<cellgate::Progress> latest_;
    std::map<cellgate::Phase, cellgate::Progress> last_;
    Clock::time_point phase_start_{};
    std::size_t done_at_phase_start_ = 0;
};

}  // namespace servicepane
