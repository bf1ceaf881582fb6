// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

#include "servicebook/history.hpp"
#include "servicepane/servicepane_export.h"

// How a service history record reads in the History tab.
namespace servicepane {

// "Address change", "Firmware update", "ACT->FLASH"; a name the window does
// not know (from a newer tool) as stored.
SERVICEPANE_EXPORT QString operation_text(const std::string& operation);

// "OK", "Failed", "Interrupted", "Running".
SERVICEPANE_EXPORT QString outcome_text(servicebook::Outcome outcome);

// What the record says beyond its kind and outcome: "address 17 → 21",
// "412 of 1000 pages confirmed", "nothing written", "1856 bytes of log,
// records 3 and 7 missing"; texts escaped.
SERVICEPANE_EXPORT QString details_text(const servicebook::HistoryEntry& entry);

// "The last firmware update stopped at page 412 of 1000 on 2026-12-19
// 14:02; run the update again.", from servicebook::unfinished_update(); for
// a pack not identified, on which the update cannot run, "...; recover it
// with Recover Firmware... (Ctrl+Shift+U).".
SERVICEPANE_EXPORT QString unfinished_update_text(const std::string& unfinished, bool update_at_hand);

}  // namespace servicepane
