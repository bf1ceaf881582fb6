// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "servicepane/servicepane_export.h"

#include <chrono>

#include <QString>

#include "progress_board.hpp"
#include "servicepane/operation.hpp"

namespace servicepane {

// How the window shows an operation's progress: a step text and a bar.
struct StepView {
    QString text;     // "Step 4 of 6: page 12 of 1000, about 1 min 20 s left"
    int value = 0;
    int maximum = 0;  // 0: the bar runs without a measure

    friend bool operator==(const StepView&, const StepView&) = default;
};

// The step `state` shows for `operation`. `command` names a maintenance
// command ("ACT->FLASH").
SERVICEPANE_EXPORT StepView step_view(Operation operation, const ProgressState& state);

// "about 45 s left", "about 1 min 20 s left", "about 2 h 5 min left".
SERVICEPANE_EXPORT QString time_left_text(std::chrono::seconds left);

}  // namespace servicepane
