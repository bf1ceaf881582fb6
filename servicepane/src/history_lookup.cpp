// SPDX-License-Identifier: Apache-2.0
// The identified pack's service history records and its last update, read
// off the UI thread after every identification and operation.
#include "history_pages.hpp"
#include "servicebook/entry.hpp"
#include "servicepane/history_tab.hpp"
#include "servicepane/identity_details.hpp"
#include "servicepane/service_window.hpp"

namespace servicepane {

void ServiceWindow::reload_history()
{
    const data::BatteryRecord record = battery.snapshot();
    const std::string serial = record.connected ? record.serial_number : std::string();
    if (serial.empty()) {
        show_history({}, {}, false, std::nullopt);
        if (!identity->failed_port().empty())
            reload_update_on_port(identity->failed_port());
        return;
    }
    struct Found {
        Page first;
        std::optional<std::string> unfinished;
    };
    read_then_show(
        shared_,
        [serial](servicebook::History& history) {
            Found found{page_after(history, serial, std::nullopt), std::nullopt};
            if (const std::optional<servicebook::HistoryEntry> update = history.last_update(serial))
                found.unfinished = servicebook::unfinished_update(*update);
            return found;
        },
        [this, serial](Found found) {
            show_history(serial, std::move(found.first.rows), found.first.more, found.unfinished);
        });
}

// A pack that could not be identified may be one whose update was cut off:
// the last update on its port says so.
void ServiceWindow::reload_update_on_port(const std::string& port)
{
    read_then_show(
        shared_,
        [port](servicebook::History& history) {
            const std::optional<servicebook::HistoryEntry> update = history.last_update_on_port(port);
            return update ? servicebook::unfinished_update_on_port(*update) : std::nullopt;
        },
        [this, port](std::optional<std::string> unfinished) {
            identity->show_unfinished_update_on(port, unfinished);
        });
}

void ServiceWindow::show_history(const std::string& serial, std::vector<servicebook::HistoryEntry> entries, bool more,
                                 std::optional<std::string> unfinished)
{
    const data::BatteryRecord record = battery.snapshot();
    if (serial != (record.connected ? record.serial_number : std::string()))
        return;  // another pack is shown by now; its own look is on its way
    identity->show_unfinished_update(unfinished);
    history_tab->show_entries(serial, std::move(entries), more);
    refresh_history_state();
}

}  // namespace servicepane
