// SPDX-License-Identifier: Apache-2.0
#include "servicebook/history.hpp"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QSysInfo>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include "address.hpp"
#include "cellgate/failure_kind.hpp"
#include "journal.hpp"
#include "recording.hpp"
#include "rows.hpp"
#include "sqlite_listing.hpp"
#include "store.hpp"
#include "tellwire/text.hpp"

namespace servicebook {

namespace {

// The account the program runs as; the environment only where the system
// has no account database to ask.
std::string os_user()
{
#ifndef _WIN32
    if (const passwd* account = ::getpwuid(::getuid()); account != nullptr && account->pw_name != nullptr)
        return account->pw_name;
#endif
    for (const char* name : {"USER", "USERNAME", "LOGNAME"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value.toStdString();
    }
    return "unknown";
}

// Who and where the rows are written, asked once a process: getpwuid keeps
// its answer where a second caller would overwrite it.
const std::string& this_user()
{
    static const std::string user = os_user();
    return user;
}

const std::string& this_host()
{
    static const std::string host = QSysInfo::machineHostName().toStdString();
    return host;
}

}  // namespace

HistoryError::HistoryError(const std::string& store, const std::string& reason)
    : cellgate::RecordError("service history " + without_password(store) + ": " + without_password(reason)),
      store_(without_password(store)),
      reason_(without_password(reason))
{
}

std::string without_password(const std::string& text)
{
    return detail::masked_passwords(text);
}

std::optional<std::string> location_refused(const std::string& location)
{
    try {
        detail::parse_store_address(location, "history.sqlite");
    } catch (const HistoryError& error) {
        return error.reason();
    }
    return std::nullopt;
}

HistoryError::~HistoryError() = default;

OutcomeNotRecorded::OutcomeNotRecorded(const HistoryError& cause, std::string journal, std::string not_kept,
                                       std::string outcome)
    : HistoryError(cause.store(), cause.reason()),
      journal_(std::move(journal)),
      not_kept_(std::move(not_kept)),
      outcome_(std::move(outcome))
{
}

OutcomeNotRecorded::~OutcomeNotRecorded() = default;

std::string unrecorded_outcome(const HistoryError& error)
{
    const std::string head = std::string("the service history could not record the outcome (") + error.what() + ")";
    const auto* kept = dynamic_cast<const OutcomeNotRecorded*>(&error);
    if (kept != nullptr && !kept->journal().empty())
        return head + "; it is kept in " + kept->journal() + " and goes into the store the next time it is opened";
    if (kept != nullptr && !kept->not_kept().empty())
        return head + "; it is not kept either (" + kept->not_kept() + "), and the record will read as unfinished: " +
               kept->outcome();
    return head + "; the record will read as unfinished";
}

std::string_view outcome_name(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Started: return "started";
    case Outcome::Ok: return "ok";
    case Outcome::Failed: return "failed";
    case Outcome::Interrupted: return "interrupted";
    }
    return "failed";
}

Outcome outcome_of(const std::exception& error)
{
    return cellgate::failure_kind(error) == cellgate::FailureKind::Stopped ? Outcome::Interrupted : Outcome::Failed;
}

namespace {

// How far a stopped update got, and what to do, from "stopped at page ...".
std::optional<std::string> stopped_update(const HistoryEntry& update, const std::string& head)
{
    const bool stopped = update.outcome == Outcome::Interrupted || update.outcome == Outcome::Failed;
    if (update.operation != operation_name(cellgate::Operation::FirmwareUpdate) || !stopped || update.erase_begun == false)
        return std::nullopt;
    const std::int64_t pages = update.pages.value_or(0);
    const std::int64_t confirmed = update.pages_confirmed.value_or(0);
    const QString when = QDateTime::fromMSecsSinceEpoch(detail::milliseconds_of(update.started_at))
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // Every page went in: the image is whole, and only its restart was not
    // confirmed (the line failed under it, or a tool before this one).
    if (pages > 0 && confirmed >= pages)
        return head + " wrote all " + std::to_string(pages) + " pages on " + when.toStdString() +
               " but its restart was not confirmed: restart the pack and identify it";
    return head + " stopped at page " + std::to_string(confirmed + 1) + " of " + std::to_string(pages) + " on " +
           when.toStdString() + "; run the update again";
}

}  // namespace

std::optional<std::string> unfinished_update(const HistoryEntry& update)
{
    return stopped_update(update, "last firmware update");
}

std::optional<std::string> unfinished_update_on_port(const HistoryEntry& update)
{
    const std::string pack = update.serial_number
                                 ? "of pack " + tellwire::escape_for_display(*update.serial_number)
                                 : std::string("of a pack that was not identified");
    return stopped_update(update, "last firmware update on " + tellwire::escape_for_display(update.port) + ", " + pack +
                                      ",");
}

std::string History::default_location()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        return {};
    // As the system writes it (C:\Users\...), since it is shown so.
    return QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral("history.sqlite"))).toStdString();
}

std::unique_ptr<History> History::open(const std::string& location, const Client& client, std::function<bool()> stop)
{
    const std::string fallback = location.empty() ? default_location() : std::string();
    if (location.empty() && fallback.empty())
        throw HistoryError("(default)", "the system names no application data folder");
    const detail::StoreAddress address = detail::parse_store_address(location, fallback);
    std::shared_ptr<detail::HistoryStore> store = detail::HistoryStore::open(address, stop);
    // Outcomes kept while this store was away go in before anyone reads it.
    std::string notice = detail::reconcile_journal(detail::journal_location(), *store);
    std::unique_ptr<History> history(new History(std::move(store), client));
    history->journal_notice_ = std::move(notice);
    if (address.dialect == detail::Dialect::Sqlite)
        history->sqlite_path_ = address.path;
    history->deadline_ = detail::answer_deadline(address);
    history->stop_ = std::move(stop);
    return history;
}

History::History(std::shared_ptr<detail::HistoryStore> store, Client client)
    : store_(std::move(store)), client_(std::move(client))
{
    // Asked on the thread that opens the store, not after a pack's exchanges.
    this_user();
    this_host();
}

History::~History() = default;

const std::string& History::name() const
{
    return store_->name();
}

detail::NewRow History::new_row(const std::string& port, cellgate::Operation operation,
                               const cellgate::PageImage* image, HistoryTime started) const
{
    detail::NewRow row;
    row.started_at = detail::milliseconds_of(started);
    row.os_user = this_user();
    row.host = this_host();
    row.tool_version = client_.tool + " " + client_.version;
    row.port = port;
    row.operation = std::string(operation_name(operation));
    if (image != nullptr) {
        row.image_sha256 = image->sha256();
        row.pages = static_cast<std::int64_t>(image->pages());
        if (!image->checked_against().empty()) {
            row.checked_sha256 = image->source_sha256();
            row.checked_against = image->checked_against();
        }
    }
    return row;
}

Recording History::begin_row(const std::string& port, cellgate::Operation operation, const cellgate::PageImage* image,
                             std::optional<HistoryTime> started)
{
    const detail::NewRow row = new_row(port, operation, image, started.value_or(std::chrono::system_clock::now()));
    std::int64_t id = 0;
    // Not synced on its own: the first sync before the pack is changed
    // (the recording's observer) takes it to the disk. Written before anything is sent,
    // so that a store that cannot take it costs the pack nothing.
    store_->write(
        [&row, &id](detail::Transaction& t) {
            const std::int64_t inserted = detail::insert_started(t, row);
            // Held before the row can be seen, so that no reader ever sees it
            // started and unheld while this run lives.
            t.connection.hold_run(inserted);
            detail::write_heartbeat(t.connection, {inserted});
            t.on_rollback([&t, inserted] { t.connection.release_run(inserted); });
            t.on_commit([&id, inserted] { id = inserted; });
        },
        false);
    auto state = std::make_unique<Recording::State>();
    state->store = store_;
    state->id = id;
    state->started_at = row.started_at;
    state->pages->id = id;
    state->operation = operation;
    return Recording(std::move(state));
}

Recording History::begin_at_end(const std::string& port, cellgate::Operation operation, HistoryTime started)
{
    if (cellgate::operation_info(operation).changes_pack)
        throw std::logic_error("only the row of an operation that does not change the pack is begun at its end");
    auto state = std::make_unique<Recording::State>();
    state->store = store_;
    state->unwritten = new_row(port, operation, nullptr, started);
    state->started_at = state->unwritten->started_at;
    state->operation = operation;
    return Recording(std::move(state));
}

Recording History::begin(const std::string& port, cellgate::Operation operation, std::optional<HistoryTime> started)
{
    return begin_row(port, operation, nullptr, started);
}

Recording History::begin_update(const std::string& port, const cellgate::PageImage& image)
{
    return begin_row(port, cellgate::Operation::FirmwareUpdate, &image, std::nullopt);
}

std::vector<HistoryEntry> History::entries(const std::string& serial_number) const
{
    std::vector<HistoryEntry> entries;
    store_->read([&](detail::Connection& c) { entries = detail::select_entries(c, serial_number); });
    return entries;
}

void History::list(const HistoryFilter& filter, const std::function<void(const HistoryEntry&)>& row) const
{
    if (!sqlite_path_.empty()) {
        const detail::SqliteListing listing{sqlite_path_, name(), deadline_, stop_, [this](HistoryEntry& started) {
                                                if (std::optional<HistoryEntry> now = entry(started.id))
                                                    started = std::move(*now);
                                            }};
        if (detail::list_sqlite_directly(listing, filter, row))
            return;
    }
    list_pages(filter, row);
}

// Through the store's connection: each page a call of its own.
void History::list_pages(const HistoryFilter& filter, const std::function<void(const HistoryEntry&)>& row) const
{
    // Each page is read while the one before is handed over.
    const auto read_page = [this](const HistoryFilter& page_filter, std::int64_t size) {
        auto page = std::make_shared<std::vector<HistoryEntry>>();
        auto ahead = store_->read_ahead(
            [page, page_filter, size](detail::Connection& c) { *page = detail::select_page(c, page_filter, size); });
        return std::make_pair(std::move(ahead), page);
    };
    const auto size_after = [](std::int64_t left) {
        return left < 0 ? detail::LISTING_PAGE : std::min(left, detail::LISTING_PAGE);
    };
    HistoryFilter page_filter = filter;
    std::int64_t left = filter.limit.value_or(-1);
    if (left == 0)
        return;
    std::int64_t size = size_after(left);
    auto next = read_page(page_filter, size);
    for (;;) {
        store_->wait(*next.first);
        const std::shared_ptr<std::vector<HistoryEntry>> page = next.second;
        const bool last = static_cast<std::int64_t>(page->size()) < size || (left > 0 && left - size == 0);
        if (!last) {
            page_filter.after = ListingPlace{page->back().started_at, page->back().id};
            if (left > 0)
                left -= size;
            size = size_after(left);
            next = read_page(page_filter, size);
        }
        for (const HistoryEntry& entry : *page)
            row(entry);
        if (last)
            return;
    }
}

std::int64_t History::count(const HistoryFilter& filter) const
{
    std::int64_t rows = 0;
    store_->read([&](detail::Connection& c) { rows = detail::count_rows(c, filter); });
    return rows;
}

std::optional<HistoryEntry> History::entry(std::int64_t id) const
{
    std::optional<HistoryEntry> entry;
    store_->read([&](detail::Connection& c) { entry = detail::select_entry(c, id); });
    return entry;
}

std::optional<std::string> History::stored_log(std::int64_t id) const
{
    std::optional<std::string> log;
    store_->read([&](detail::Connection& c) { log = detail::select_log(c, id); });
    return log;
}

std::optional<HistoryEntry> History::last_update(const std::string& serial_number) const
{
    std::optional<HistoryEntry> update;
    store_->read([&](detail::Connection& c) {
        update = detail::select_last_update(c, detail::UpdateOf::Pack, serial_number);
    });
    return update;
}

std::optional<HistoryEntry> History::last_update_on_port(const std::string& port) const
{
    std::optional<HistoryEntry> update;
    store_->read([&](detail::Connection& c) { update = detail::select_last_update(c, detail::UpdateOf::Port, port); });
    return update;
}

}  // namespace servicebook
