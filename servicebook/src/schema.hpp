// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "connection.hpp"

namespace servicebook::detail {

// The schema this code reads and writes.
inline constexpr int SCHEMA_VERSION = 4;

// Brings the store's schema to SCHEMA_VERSION, one migration after the other
// in a single transaction, under a lock that keeps two programs opening a
// fresh store at once from migrating it twice. A store at the version already
// is only read. Throws HistoryError, for a store whose schema is newer than
// this code as well: writing to it could lose what the newer tool keeps.
void migrate(Connection& connection);

}  // namespace servicebook::detail
