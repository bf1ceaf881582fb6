// SPDX-License-Identifier: Apache-2.0
#include "sqlite_listing.hpp"

namespace servicebook::detail {

// Qt's driver carries a SQLite of its own here, out of this reach: the
// listing goes through the store's connection.
bool list_sqlite_directly(const SqliteListing&, const HistoryFilter&, const std::function<void(const HistoryEntry&)>&)
{
    return false;
}

}  // namespace servicebook::detail
