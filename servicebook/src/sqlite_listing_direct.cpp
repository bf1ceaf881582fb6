// SPDX-License-Identifier: Apache-2.0
#include "sqlite_listing.hpp"

#include <dlfcn.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <thread>
#include <type_traits>

#include "rows.hpp"
#include "texts.hpp"

namespace servicebook::detail {

namespace {

// The functions of the SQLite that Qt's driver plugin loaded, which the
// store's connection has loaded by now. Linked directly, the library would
// be loaded and bound at every start of every program, a history or not.
struct Sqlite {
    decltype(&::sqlite3_open_v2) open_v2 = nullptr;
    decltype(&::sqlite3_close_v2) close_v2 = nullptr;
    decltype(&::sqlite3_errmsg) errmsg = nullptr;
    decltype(&::sqlite3_errstr) errstr = nullptr;
    decltype(&::sqlite3_busy_handler) busy_handler = nullptr;
    decltype(&::sqlite3_progress_handler) progress_handler = nullptr;
    decltype(&::sqlite3_prepare_v2) prepare_v2 = nullptr;
    decltype(&::sqlite3_bind_int64) bind_int64 = nullptr;
    decltype(&::sqlite3_bind_text) bind_text = nullptr;
    decltype(&::sqlite3_step) step = nullptr;
    decltype(&::sqlite3_finalize) finalize = nullptr;
    decltype(&::sqlite3_column_type) column_type = nullptr;
    decltype(&::sqlite3_column_int64) column_int64 = nullptr;
    decltype(&::sqlite3_column_text) column_text = nullptr;
    decltype(&::sqlite3_column_bytes) column_bytes = nullptr;
};

const Sqlite* loaded_sqlite()
{
    static const std::optional<Sqlite> found = []() -> std::optional<Sqlite> {
        void* library = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr)
            return std::nullopt;
        Sqlite sqlite;
        bool whole = true;
        const auto bind = [library, &whole](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
            whole = whole && function != nullptr;
        };
        bind(sqlite.open_v2, "sqlite3_open_v2");
        bind(sqlite.close_v2, "sqlite3_close_v2");
        bind(sqlite.errmsg, "sqlite3_errmsg");
        bind(sqlite.errstr, "sqlite3_errstr");
        bind(sqlite.busy_handler, "sqlite3_busy_handler");
        bind(sqlite.progress_handler, "sqlite3_progress_handler");
        bind(sqlite.prepare_v2, "sqlite3_prepare_v2");
        bind(sqlite.bind_int64, "sqlite3_bind_int64");
        bind(sqlite.bind_text, "sqlite3_bind_text");
        bind(sqlite.step, "sqlite3_step");
        bind(sqlite.finalize, "sqlite3_finalize");
        bind(sqlite.column_type, "sqlite3_column_type");
        bind(sqlite.column_int64, "sqlite3_column_int64");
        bind(sqlite.column_text, "sqlite3_column_text");
        bind(sqlite.column_bytes, "sqlite3_column_bytes");
        return whole ? std::optional(sqlite) : std::nullopt;
    }();
    return found ? &*found : nullptr;
}

// Virtual machine steps between two looks at the clock and the stop.
constexpr int STEPS_BETWEEN_LOOKS = 10000;

// What ends a wait for the store: the deadline, counted while SQLite works
// on one row or waits for a writer's lock (not while the caller takes the
// rows it was handed), or the caller's stop.
class Watch {
public:
    Watch(std::chrono::milliseconds deadline, std::function<bool()> stop)
        : deadline_(deadline), stop_(std::move(stop)), stopped_before_(stop_ && stop_())
    {
    }

    void row_read() { ++rows_; }

    // For SQLite's progress handler: true ends the statement.
    bool give_up()
    {
        const auto now = std::chrono::steady_clock::now();
        if (rows_ != rows_at_look_) {
            rows_at_look_ = rows_;
            since_ = now;
        }
        return ended(now);
    }

    // For SQLite's busy handler, which it calls with `count` 0 for a new wait.
    bool wait_for_lock(int count)
    {
        const auto now = std::chrono::steady_clock::now();
        if (count == 0)
            since_ = now;
        if (ended(now))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(1 << std::min(count, 4), 20)));
        return true;
    }

    // Why the statement ended early, or nothing.
    std::optional<std::string> reason() const
    {
        if (stopped_)
            return "stopped while waiting for the store to answer";
        if (late_)
            return "the store did not answer within " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(deadline_).count()) + " s";
        return std::nullopt;
    }

private:
    bool ended(std::chrono::steady_clock::time_point now)
    {
        stopped_ = stopped_ || (!stopped_before_ && stop_ && stop_());
        late_ = late_ || now - since_ >= deadline_;
        return stopped_ || late_;
    }

    std::chrono::milliseconds deadline_;
    std::function<bool()> stop_;
    bool stopped_before_;
    std::int64_t rows_ = 0;
    std::int64_t rows_at_look_ = -1;
    std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
    bool stopped_ = false;
    bool late_ = false;
};

// Every column but the log's bytes, whose size stands in for them, in the
// order the store's own reader takes them.
constexpr const char* COLUMNS =
    "id, started_at, ended_at, os_user, host, tool_version, port, operation, outcome, message, serial_number, "
    "bms_serial, unit_id, firmware, address_before, address_after, image_sha256, pages, pages_confirmed, "
    "erase_begun, length(log_bytes), log_missing, checked_sha256, checked_against";

Outcome outcome_from(std::string_view name)
{
    for (const Outcome outcome : {Outcome::Started, Outcome::Ok, Outcome::Failed, Outcome::Interrupted}) {
        if (name == outcome_name(outcome))
            return outcome;
    }
    return Outcome::Failed;
}

// One statement of a page; its values read from the row it stands on.
class Page {
public:
    Page(const Sqlite& sqlite, sqlite3* db, const std::string& sql) : sqlite_(sqlite)
    {
        status_ = sqlite_.prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr);
    }
    ~Page() { sqlite_.finalize(statement_); }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    int status() const { return status_; }
    sqlite3_stmt* statement() const { return statement_; }

    bool null(int column) const { return sqlite_.column_type(statement_, column) == SQLITE_NULL; }
    std::int64_t number(int column) const { return sqlite_.column_int64(statement_, column); }
    std::optional<std::int64_t> optional_number(int column) const
    {
        return null(column) ? std::nullopt : std::optional(number(column));
    }
    // The column's UTF-8 bytes, valid until the next step; empty for NULL.
    std::string_view text(int column) const
    {
        const unsigned char* bytes = sqlite_.column_text(statement_, column);
        if (bytes == nullptr)
            return {};
        return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(sqlite_.column_bytes(statement_, column))};
    }

private:
    const Sqlite& sqlite_;
    sqlite3_stmt* statement_ = nullptr;
    int status_ = SQLITE_OK;
};

// The record every row is read into, its texts' buffers kept from row to
// row, an absent text's too, so that a listing makes no string per value.
class Reader {
public:
    const HistoryEntry& read(const Page& page)
    {
        int column = 0;
        entry_.id = page.number(column++);
        entry_.started_at = HistoryTime(std::chrono::milliseconds(page.number(column++)));
        if (const std::optional<std::int64_t> ended = page.optional_number(column++))
            entry_.ended_at = HistoryTime(std::chrono::milliseconds(*ended));
        else
            entry_.ended_at.reset();
        entry_.os_user.assign(page.text(column++));
        entry_.host.assign(page.text(column++));
        entry_.tool_version.assign(page.text(column++));
        entry_.port.assign(page.text(column++));
        entry_.operation.assign(page.text(column++));
        entry_.outcome = outcome_from(page.text(column++));
        from_store(entry_.message, page.text(column++));
        pack_text(entry_.serial_number, spare_[0], page, column++);
        pack_text(entry_.bms_serial, spare_[1], page, column++);
        entry_.unit_id = page.optional_number(column++);
        pack_text(entry_.firmware, spare_[2], page, column++);
        entry_.address_before = page.optional_number(column++);
        entry_.address_after = page.optional_number(column++);
        plain_text(entry_.image_sha256, spare_[3], page, column++);
        entry_.pages = page.optional_number(column++);
        entry_.pages_confirmed = page.optional_number(column++);
        if (const std::optional<std::int64_t> begun = page.optional_number(column++))
            entry_.erase_begun = *begun != 0;
        else
            entry_.erase_begun.reset();
        entry_.log_size = page.optional_number(column++);
        missing(page.text(column++));
        plain_text(entry_.checked_sha256, spare_[4], page, column++);
        plain_text(entry_.checked_against, spare_[5], page, column++);
        return entry_;
    }

    HistoryEntry& entry() { return entry_; }

private:
    // A text as the store keeps a pack's, back to its bytes.
    static void from_store(std::string& field, std::string_view stored)
    {
        if (stored.find('\\') == std::string_view::npos)
            field.assign(stored);
        else
            field = text_from_store(stored);
    }

    static std::string& present(std::optional<std::string>& field, std::string& spare)
    {
        if (!field)
            field.emplace(std::move(spare));
        return *field;
    }

    static void absent(std::optional<std::string>& field, std::string& spare)
    {
        if (field) {
            spare = std::move(*field);
            field.reset();
        }
    }

    static void plain_text(std::optional<std::string>& field, std::string& spare, const Page& page, int column)
    {
        if (page.null(column))
            absent(field, spare);
        else
            present(field, spare).assign(page.text(column));
    }

    static void pack_text(std::optional<std::string>& field, std::string& spare, const Page& page, int column)
    {
        if (page.null(column))
            absent(field, spare);
        else
            from_store(present(field, spare), page.text(column));
    }

    // "3,17": the numbers of the records a log missed; one that is no
    // number reads as 0.
    void missing(std::string_view list)
    {
        entry_.log_missing.clear();
        while (!list.empty()) {
            const std::size_t comma = std::min(list.find(','), list.size());
            if (comma > 0) {
                int number = 0;
                const std::string_view part = list.substr(0, comma);
                if (std::from_chars(part.data(), part.data() + part.size(), number).ptr != part.data() + part.size())
                    number = 0;
                entry_.log_missing.push_back(number);
            }
            list.remove_prefix(std::min(comma + 1, list.size()));
        }
    }

    HistoryEntry entry_;
    std::string spare_[6];
};

// The read-only connection of one listing.
class ReadOnlyFile {
public:
    ReadOnlyFile(const Sqlite& sqlite, const SqliteListing& store, Watch& watch) : sqlite_(sqlite), store_(store)
    {
        const int status = sqlite_.open_v2(store.path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        if (status != SQLITE_OK) {
            const std::string reason = db_ != nullptr ? sqlite_.errmsg(db_) : sqlite_.errstr(status);
            sqlite_.close_v2(db_);
            fail(reason);
        }
        sqlite_.busy_handler(
            db_, [](void* watch, int count) { return static_cast<Watch*>(watch)->wait_for_lock(count) ? 1 : 0; }, &watch);
        sqlite_.progress_handler(
            db_, STEPS_BETWEEN_LOOKS, [](void* watch) { return static_cast<Watch*>(watch)->give_up() ? 1 : 0; }, &watch);
    }
    ~ReadOnlyFile() { sqlite_.close_v2(db_); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    sqlite3* db() const { return db_; }

    [[noreturn]] void fail(const std::string& reason) const { throw HistoryError(store_.name, reason); }

private:
    const Sqlite& sqlite_;
    const SqliteListing& store_;
    sqlite3* db_ = nullptr;
};

// The statement of a page of `filter` of `size` rows: the same conditions,
// served by the same indexes, as the store's own listing. Its values are
// bound by number: the serial number ?1, the start ?2, the place ?3, ?4.
std::string page_sql(const HistoryFilter& filter, std::int64_t size)
{
    std::string conditions;
    const auto add = [&conditions](const char* condition) {
        conditions += conditions.empty() ? " WHERE " : " AND ";
        conditions += condition;
    };
    if (!filter.serial_number.empty())
        add("serial_number = ?1");
    if (filter.since)
        add("started_at >= ?2");
    if (filter.after)
        add("started_at <= ?3 AND (started_at < ?3 OR id < ?4)");
    return std::string("SELECT ") + COLUMNS + " FROM operations" + conditions +
           " ORDER BY started_at DESC, id DESC LIMIT " + std::to_string(size);
}

}  // namespace

bool list_sqlite_directly(const SqliteListing& store, const HistoryFilter& filter,
                          const std::function<void(const HistoryEntry&)>& row)
{
    const Sqlite* sqlite = loaded_sqlite();
    if (sqlite == nullptr)
        return false;
    std::int64_t left = filter.limit.value_or(-1);
    if (left == 0)
        return true;
    Watch watch(store.deadline, store.stop);
    ReadOnlyFile connection(*sqlite, store, watch);
    const std::string serial_number = stored_text(filter.serial_number);
    Reader reader;
    std::optional<ListingPlace> after = filter.after;
    for (;;) {
        const std::int64_t size = left < 0 ? LISTING_PAGE : std::min(left, LISTING_PAGE);
        HistoryFilter page_filter = filter;
        page_filter.after = after;
        Page page(*sqlite, connection.db(), page_sql(page_filter, size));
        if (page.status() != SQLITE_OK)
            connection.fail(sqlite->errmsg(connection.db()));
        if (!filter.serial_number.empty())
            sqlite->bind_text(page.statement(), 1, serial_number.data(), static_cast<int>(serial_number.size()),
                              SQLITE_STATIC);
        if (filter.since)
            sqlite->bind_int64(page.statement(), 2, milliseconds_of(*filter.since));
        if (after) {
            sqlite->bind_int64(page.statement(), 3, milliseconds_of(after->started_at));
            sqlite->bind_int64(page.statement(), 4, after->id);
        }
        std::int64_t rows = 0;
        int status = SQLITE_OK;
        while ((status = sqlite->step(page.statement())) == SQLITE_ROW) {
            watch.row_read();
            ++rows;
            const HistoryEntry& entry = reader.read(page);
            after = ListingPlace{entry.started_at, entry.id};
            if (entry.outcome == Outcome::Started)
                store.settle(reader.entry());
            row(entry);
        }
        if (status != SQLITE_DONE) {
            if (const std::optional<std::string> why = watch.reason())
                connection.fail(*why);
            connection.fail(sqlite->errmsg(connection.db()));
        }
        if (rows < size || (left > 0 && left - size == 0))
            return true;
        if (left > 0)
            left -= size;
    }
}

}  // namespace servicebook::detail
