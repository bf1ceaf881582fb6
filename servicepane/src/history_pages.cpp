// SPDX-License-Identifier: Apache-2.0
#include "history_pages.hpp"

#include "history_model.hpp"

namespace servicepane {

Page page_after(servicebook::History& history, const std::string& serial,
                std::optional<servicebook::ListingPlace> after)
{
    // One row more tells whether there are more.
    servicebook::HistoryFilter filter;
    filter.serial_number = serial;
    filter.after = after;
    filter.limit = HistoryModel::PAGE + 1;
    Page page;
    history.list(filter, [&page](const servicebook::HistoryEntry& entry) { page.rows.push_back(entry); });
    page.more = page.rows.size() > static_cast<std::size_t>(HistoryModel::PAGE);
    if (page.more)
        page.rows.pop_back();
    return page;
}

}  // namespace servicepane
