// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "history_access.hpp"
#include "identpane/ui_handoff.hpp"
#include "servicebook/history.hpp"
#include "service_shared.hpp"

namespace servicepane {

// Reads the store with `read` on the history thread, then hands what it
// gave to `show` on the UI thread while the window exists. A store that
// fails is marked broken; its state tells why, and nothing is shown.
template <typename Read, typename Show>
void read_then_show(const std::shared_ptr<detail::ServiceShared>& shared, Read read, Show show)
{
    shared->history->post([shared, read = std::move(read), show = std::move(show)](
                              const std::shared_ptr<servicebook::History>& history) {
        if (!history)
            return;  // the store's state says why
        std::optional<decltype(read(*history))> found;
        try {
            found.emplace(read(*history));
        } catch (const servicebook::HistoryError& error) {
            shared->history->broken(error);
            return;
        }
        detail::ServiceShared* state = shared.get();
        try {
            state->handoff->run([state, &show, &found] {
                if (state->window)
                    show(std::move(*found));
            });
        } catch (const identpane::WindowGone&) {
        }
    });
}

// One page of a pack's records, and whether there are more after it.
struct Page {
    std::vector<servicebook::HistoryEntry> rows;
    bool more = false;
};

// The page after `after`, read from `history`; from the first record when none.
Page page_after(servicebook::History& history, const std::string& serial,
                std::optional<servicebook::ListingPlace> after);

}  // namespace servicepane
