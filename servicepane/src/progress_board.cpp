// SPDX-License-Identifier: Apache-2.0
#include "progress_board.hpp"

namespace servicepane {

void ProgressBoard::clear()
{
    std::lock_guard lock(guard_);
    phases_.clear();
    latest_.reset();
    last_.clear();
    done_at_phase_start_ = 0;
}

void ProgressBoard::post(const cellgate::Progress& progress)
{
    std::lock_guard lock(guard_);
    if (!latest_ || latest_->phase != progress.phase) {
        phases_.push_back(progress.phase);
        phase_start_ = Clock::now();
        done_at_phase_start_ = progress.done;
    }
    latest_ = progress;
    last_[progress.phase] = progress;
}

ProgressState ProgressBoard::read(Clock::time_point now) const
{
    std::lock_guard lock(guard_);
    ProgressState state;
    state.phases = phases_;
    state.latest = latest_;
    if (latest_)
        state.in_phase = std::chrono::duration_cast<std::chrono::milliseconds>(now - phase_start_);
    state.done_at_phase_start = done_at_phase_start_;
    state.last = last_;
    return state;
}

}  // namespace servicepane
