// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "servicebook/entry.hpp"
#include "servicebook/history.hpp"

// A listing of a SQLite store read straight from SQLite's C interface, on a
// read-only connection of the listing's own, on the caller's thread: each
// value as SQLite's own UTF-8 bytes into one record that is filled anew for
// every row, where Qt's driver would make a QVariant and a UTF-16 copy of
// each. One file for each way a build reads SQLite: where the system's
// library is not the one Qt's driver uses (Windows, whose driver carries its
// own), the listing stays with the store's connection.
namespace servicebook::detail {

struct SqliteListing {
    std::string path;  // the database file
    std::string name;  // the store as messages name it
    // How long one page may keep the listing waiting for the store (a
    // writer's lock included), and the caller's stop; a stop asked for
    // before the listing began does not end it.
    std::chrono::milliseconds deadline;
    std::function<bool()> stop;
    // Gives a row read as started its outcome as the store's readers tell
    // it (a run that is gone reads as interrupted).
    std::function<void(HistoryEntry&)> settle;
};

// The rows of `filter`, newest first, handed to `row` as History::list
// hands them: a page of LISTING_PAGE at a time, each page a statement of its
// own after the last row of the page before. Returns false, having read
// nothing, where this build cannot read SQLite directly; throws HistoryError.
bool list_sqlite_directly(const SqliteListing& store, const HistoryFilter& filter,
                          const std::function<void(const HistoryEntry&)>& row);

}  // namespace servicebook::detail
