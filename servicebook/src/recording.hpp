// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "rows.hpp"
#include "servicebook/history.hpp"
#include "store.hpp"

namespace servicebook {

// What a recording knows of its operation so far, and the store it writes
// to; the procedures tell it what they do.
struct Recording::State final : cellgate::Observer {
    std::shared_ptr<detail::HistoryStore> store;
    std::int64_t id = 0;
    std::int64_t started_at = 0;  // as the row holds it
    cellgate::Operation operation = cellgate::Operation::Identify;
    // The row of History::begin_at_end, written whole by finish; until then
    // the observer only takes note.
    std::optional<detail::NewRow> unwritten;

    // The latest confirmed page count, written by at most one queued write at
    // a time. Shared with that write, which must not hold the store alive.
    struct Pages {
        std::int64_t id = 0;
        std::mutex guard;
        std::int64_t latest = 0;
        bool queued = false;
    };
    std::shared_ptr<Pages> pages = std::make_shared<Pages>();

    std::mutex guard;  // the fields below
    bool finished = false;
    std::optional<data::BatteryRecord> pack;
    std::optional<std::int64_t> address_before;
    std::optional<std::int64_t> address_after;
    bool address_written = false;  // the address change has been sent
    bool erase_sent = false;
    std::optional<std::int64_t> confirmed_pages;

    // Queued: the identity becomes durable with about_to_change.
    void identity_read(const data::BatteryRecord& pack) override;
    // What identifies the row, and for an update that its erase may have
    // begun, on the disk before the change goes out.
    void about_to_change(const cellgate::Change& change) override;
    void change_not_made(const cellgate::Change& change) override;
    void pages_confirmed(std::size_t confirmed) override;

private:
    void queue_pages(std::int64_t confirmed);
};

}  // namespace servicebook
