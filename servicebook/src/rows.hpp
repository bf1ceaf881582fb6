// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "frame/battery_data.hpp"
#include "servicebook/entry.hpp"
#include "servicebook/history.hpp"
#include "store.hpp"

// The SQL of the operations table, the only place that knows its columns.
namespace servicebook::detail {

std::int64_t milliseconds_of(HistoryTime time);

struct NewRow {
    std::int64_t started_at = 0;
    std::string os_user;
    std::string host;
    std::string tool_version;
    std::string port;
    std::string operation;
    std::optional<std::string> image_sha256;
    std::optional<std::int64_t> pages;
    std::optional<std::string> checked_sha256;
    std::optional<std::string> checked_against;
};

// Inserts the row as started and returns its number. An update's row starts
// with no page confirmed and no erase sent.
std::int64_t insert_started(Transaction& transaction, const NewRow& row);

// How often a PostgreSQL run shows that it lives (write_heartbeat), and how
// long a started row whose run lock is free must have shown nothing before
// a reader calls it interrupted: a session the server dropped (a lost
// connection, pg_terminate_backend) takes its lock again within a beat.
inline constexpr std::chrono::seconds HEARTBEAT{5};
inline constexpr std::chrono::seconds RUN_SILENCE{30};

// PostgreSQL: marks `rows`, while they read started, as having shown
// progress now, by the server's clock. Nothing on SQLite, where a run lock
// lasts as long as its run's process.
void write_heartbeat(Connection& connection, const std::set<std::int64_t>& rows);
// The run of `row` ended without its outcome: readers are not to wait for it.
void clear_heartbeat(Connection& connection, std::int64_t row);

void write_identity(Transaction& transaction, std::int64_t id, const data::BatteryRecord& pack);
// Only while the row is still started: a late count never undoes an outcome.
void write_pages_confirmed(Transaction& transaction, std::int64_t id, std::int64_t pages);
void write_erase_begun(Transaction& transaction, std::int64_t id, bool begun);

struct FinishedRow {
    std::int64_t ended_at = 0;
    Outcome outcome = Outcome::Ok;
    std::string message;
    std::optional<data::BatteryRecord> pack;
    std::optional<std::int64_t> address_before;
    std::optional<std::int64_t> address_after;
    std::optional<std::int64_t> pages_confirmed;
    std::optional<bool> erase_begun;
    std::optional<std::string> log;
    std::vector<int> log_missing;
};
void write_finished(Transaction& transaction, std::int64_t id, const FinishedRow& row);
// A row that started and finished before it was first written, in one
// statement; returns its number.
std::int64_t insert_finished(Transaction& transaction, const NewRow& started, const FinishedRow& row);
// The same only while row `id` is still started and began at `started_at`
// (an outcome kept while its store was away); false when no row was.
bool write_finished_if_started(Transaction& transaction, std::int64_t id, std::int64_t started_at,
                               const FinishedRow& row);

// Rows as History hands them out: newest first, a started row whose run is
// gone read as interrupted. An empty serial number selects every row.
std::vector<HistoryEntry> select_entries(Connection& connection, const std::string& serial_number);
std::optional<HistoryEntry> select_entry(Connection& connection, std::int64_t id);
// A listing's page: the next `size` rows of `filter`, in the listing's order.
inline constexpr std::int64_t LISTING_PAGE = 2000;
std::vector<HistoryEntry> select_page(Connection& connection, const HistoryFilter& filter, std::int64_t size);
std::int64_t count_rows(Connection& connection, const HistoryFilter& filter);
// The newest update that may have changed a pack: of the pack with this
// serial number, or of whatever pack was on this port.
enum class UpdateOf { Pack, Port };
std::optional<HistoryEntry> select_last_update(Connection& connection, UpdateOf key, const std::string& value);
std::optional<std::string> select_log(Connection& connection, std::int64_t id);

}  // namespace servicebook::detail
