// SPDX-License-Identifier: Apache-2.0
// The operations table that the window, vx7k and the history all read: a
// row out of place or two rows sharing a name, a key or a menu entry would
// make one front end run or show the wrong operation.
#include <set>
#include <string_view>

#include <gtest/gtest.h>

#include "cellgate/operations.hpp"

namespace {

TEST(Operations, EachRowIsFoundByItsOperationAndItsNameAloneAndTellsWhatItSends)
{
    std::set<std::string_view> names, titles, entries, keys;
    std::set<std::string_view> sent;
    for (const cellgate::OperationInfo& row : cellgate::operations()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(&cellgate::operation_info(row.operation), &row);
        EXPECT_EQ(cellgate::operation_named(row.name), row.operation);
        EXPECT_TRUE(names.insert(row.name).second);
        EXPECT_TRUE(titles.insert(row.title).second);
        EXPECT_FALSE(row.help.empty());
        if (!row.menu_entry.empty()) {
            EXPECT_TRUE(entries.insert(row.menu_entry).second);
        }
        if (!row.shortcut.empty()) {
            EXPECT_FALSE(row.menu_entry.empty()) << "a key without a menu entry to show it";
            EXPECT_TRUE(keys.insert(row.shortcut).second);
        }
        // A maintenance command changes the pack, names it first, has its
        // button and menu entry, and says in its question what it does.
        EXPECT_EQ(!row.effect.empty(), row.maintenance.has_value());
        if (row.maintenance) {
            EXPECT_TRUE(sent.insert(row.maintenance->line).second);
            EXPECT_NE(row.maintenance->send, nullptr);
            EXPECT_TRUE(row.changes_pack && row.identifies_first && !row.reads_identity);
            EXPECT_FALSE(row.menu_entry.empty());
        }
        EXPECT_FALSE(row.identifies_first && row.reads_identity);
    }
    EXPECT_EQ(cellgate::operation_named("frobnicate"), std::nullopt);
}

}  // namespace
