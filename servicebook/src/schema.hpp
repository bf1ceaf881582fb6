// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "connection.hpp"

namespace servicebook::detail {

// The schema this code reads and writes.
inline constexpr int SCHEMA_VERSION = 6;

// Brings the store's schema to SCHEMA_VERSION, one migration after the other
// in a single transaction, under a lock that keeps two programs opening a
// fresh store at once from migrating it twice. A store at the version already
// is only read. Throws HistoryError, for a store whose schema is newer than
// this code as well: writing to it could lose what the newer tool keeps.
void migrate(Connection& connection);

// The id the store was given when it was made (or when a tool of this
// schema first opened it): a random text, the same however the store's
// location is written. Throws HistoryError.
std::string read_store_id(Connection& connection);

}  // namespace servicebook::detail
