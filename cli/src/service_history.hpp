// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <string>

#include "servicebook/history.hpp"
#include "request.hpp"

namespace vx7kcli {

// The store the request names: --history-url, else VX7K_HISTORY_URL, else
// the default SQLite file. Throws servicebook::HistoryError.
std::unique_ptr<servicebook::History> open_history(const Request& request);

// How to work on when the history fails, as every failure it caused ends.
inline constexpr const char* NO_HISTORY_REMEDY = "run with --no-history to work without recording";

// The operation the request's command runs.
cellgate::Operation operation_of(const Command& command);

}  // namespace vx7kcli
