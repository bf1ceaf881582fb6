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
//
// The journal is a PrivateFile: a link, a FIFO, another account's file or
// one that others may read is refused, never followed, written or waited
// on. Its reading is bounded: a line longer than any outcome can be is
// skipped, and a journal larger than MAX_JOURNAL_BYTES is set aside under
// a new name, unread.
namespace servicebook::detail {

struct KeptOutcome {
    std::string store;     // HistoryStore::identity(): the id the store keeps inside it
    std::string spelling;  // HistoryStore::spelling(), for a person and for older tools
    std::int64_t id = 0;
    std::int64_t started_at = 0;
    FinishedRow row;
};

// The longest line an outcome can take: a whole log of 1 MiB reads, 33 of
// them, in base64, and room for the rest.
inline constexpr std::uint64_t MAX_JOURNAL_LINE = (std::uint64_t{33} << 20) / 3 * 4 + (std::uint64_t{1} << 20);
inline constexpr std::uint64_t MAX_JOURNAL_BYTES = std::uint64_t{64} << 20;

// The journal's file: history-journal.jsonl beside the default store; empty
// where the system names no data folder.
std::string journal_location();

// Appends `outcome` to the journal at `path`, made owner-only when new.
// Returns why it could not be kept ("the journal ... is refused: it is a
// symbolic link"), or nothing once it is.
std::string keep_outcome(const std::string& path, const KeptOutcome& outcome);

// Writes into `store` the outcomes that the journal at `path` keeps for it,
// and drops from the journal those it wrote or that no longer apply, by a
// new file renamed over it. A store that fails keeps them all for the next
// time; nothing is thrown. Returns what the user must hear of the journal
// itself (refused, set aside), or nothing.
std::string reconcile_journal(const std::string& path, HistoryStore& store);

}  // namespace servicebook::detail
