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

// Why nothing was sent to the pack, and how to work on without the history:
// "service history <store>: <reason>; nothing was sent to the pack: run with
// --no-history to work without recording".
std::string without_history(const servicebook::HistoryError& error);

// A record's operation as the history names it, for the request's command.
cellgate::Operation operation_of(Command command);

}  // namespace vx7kcli
