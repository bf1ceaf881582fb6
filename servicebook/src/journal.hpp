// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>

#include "rows.hpp"
#include "store.hpp"

// Outcomes that their store could not take when their operation ended (a
// server that stopped answering, a full disk): kept in a small file beside
// the default store, one JSON object a line, and written into their store
// the next time any program of this account opens it. So an update the tool
// saw complete never reads as one to run again merely because the store was
// away at its end.
//
// An outcome goes into its row only while that row still reads `started`
// and began when the journal says: one written meanwhile, or a row of
// another store under the same name, is left alone, and the outcome dropped.
namespace servicebook::detail {

struct KeptOutcome {
    std::string store;  // store_identity() of its store
    std::int64_t id = 0;
    std::int64_t started_at = 0;
    FinishedRow row;
};

// The journal's file: history-journal.jsonl beside the default store; empty
// where the system names no data folder.
std::string journal_location();

// Appends `outcome` to the journal at `path`, made owner-only when new, and
// returns false when it cannot be written.
bool keep_outcome(const std::string& path, const KeptOutcome& outcome);

// Writes into `store` the outcomes that the journal at `path` keeps for it,
// and drops from the journal those it wrote or that no longer apply. A
// store that fails keeps them all for the next time; nothing is thrown.
void reconcile_journal(const std::string& path, HistoryStore& store);

}  // namespace servicebook::detail
