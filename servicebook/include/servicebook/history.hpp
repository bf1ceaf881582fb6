// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cellgate/battery_vx_interface.hpp"
#include "cellgate/operations.hpp"
#include "cellgate/page_image.hpp"
#include "cellgate/procedures.hpp"
#include "cellgate/progress.hpp"
#include "frame/battery_data.hpp"
#include "servicebook/entry.hpp"
#include "servicebook/servicebook_export.h"

// The service history: one row for every operation a front end runs on a
// pack, from the moment before it is first asked to its outcome. The store is
// a SQLite file in the application's data folder, or a PostgreSQL database
// that several service PCs share; both hold the same schema.
//
// Every call blocks until the store has answered, which takes as long as a
// disk or a network does: call it from a worker thread, never from a UI
// thread. No call waits longer than the store's deadline (a PostgreSQL
// URL's connect_timeout, 5 s unless it sets one; on SQLite 15 s), also when
// a server does not answer at all: past it the call throws HistoryError,
// and the next call connects anew. Any number of threads may use one History and its recordings at
// once. All of a History's work runs on one connection, on a thread of its
// own (but a SQLite listing's, see list()); writes queued by several threads
// at the same moment share one commit.
namespace servicebook {

namespace detail {
class HistoryStore;
struct NewRow;
struct FinishedRow;
}

class History;

// Where a listing stands: the row it has come to.
struct ListingPlace {
    HistoryTime started_at;
    std::int64_t id = 0;
};

// Which rows a listing takes, newest first.
struct HistoryFilter {
    std::string serial_number;          // only the pack's with this serial number; empty: every pack's
    std::optional<HistoryTime> since;   // only those started at or after it
    std::optional<std::int64_t> limit;  // at most this many, the newest
    std::optional<ListingPlace> after;  // only those listed after this row: the next page of a listing
};

// The row of one operation, from `started` to its outcome; made by
// History::begin. While it lives and is not finished, this process holds the
// row's run lock, which the system releases when the process ends in any way;
// that lock is how every reader, on this machine or another, tells a running
// operation from one whose run is gone.
//
// Dropping it unfinished releases the lock and leaves the row to read as
// interrupted.
class SERVICEBOOK_EXPORT Recording {
public:
    Recording(Recording&&) noexcept;
    Recording& operator=(Recording&&) noexcept;
    ~Recording();

    std::int64_t id() const;

    // What the procedures of the operation tell, for their context: the
    // pack's identity once it is read, the addresses before and after a
    // change, an update's confirmed pages (written in the background: the
    // procedure never waits for them, and the row lags at most the pages
    // confirmed during one write), and whether its erase was sent.
    //
    // Whatever must be in the store before the pack changes is written,
    // durably, when the procedure says it is about to change it, so that a
    // failure of the store ends the procedure, with the HistoryError, before
    // the change: the identity, and for an update that its erase may have
    // begun. It lives as long as the recording; one procedure thread at a
    // time.
    cellgate::Observer& observer();

    // Writes the outcome, what the procedures told and `completion`, and
    // releases the row; a connection lost before or during it is made anew
    // once, so that a store back within the run takes it. Throws
    // OutcomeNotRecorded when the store cannot take it, having kept the
    // outcome in the journal where it can; the row is released all the
    // same. A row begun at its end is written whole here instead, and a
    // store that cannot take it throws HistoryError. Once only.
    void finish(Outcome outcome, const std::string& message = {}, const Completion& completion = {});

    // The identity as read before the recording began (the window's own
    // identification of the pack), taken as the observer takes one: the
    // first one counts, and it is made durable before the pack is changed.
    void identified(const data::BatteryRecord& pack);

private:
    friend class History;
    struct State;
    explicit Recording(std::unique_ptr<State> state);
    void finish_whole(const detail::FinishedRow& row);

    std::unique_ptr<State> state_;
};

// The store. Opening it connects, brings its schema up to date (forward
// migrations, several programs at once may open it) and checks that it can
// be used; nothing else is written until an operation begins.
class SERVICEBOOK_EXPORT History {
public:
    // Who writes: recorded as "<tool> <version>" in every row.
    struct Client {
        std::string tool;
        std::string version;
    };

    // `location` is empty for the SQLite file default_location(); a
    // "postgresql://user@host[:port]/database[?option=value&...]" URL
    // (postgres:// as well; `host=/folder` among the options names a local
    // socket's folder, as does a host written %2Ffolder), one server only and
    // never with a password, which libpq takes from PGPASSWORD or the
    // password file; or the path of a SQLite file, optionally after
    // "sqlite:". A SQLite file and its folder are made when missing, owner-
    // only. Outcomes kept in the journal for this store go in before it is
    // returned. Throws HistoryError.
    //
    // `stop`, when given, ends a call's wait for the store once it turns
    // true while the call waits (Ctrl-C), with HistoryError.
    static std::unique_ptr<History> open(const std::string& location, const Client& client,
                                         std::function<bool()> stop = {});

    // The SQLite file in QStandardPaths::AppDataLocation: history.sqlite in
    // the data folder of the application as QCoreApplication names it.
    static std::string default_location();

    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // The store as messages name it.
    const std::string& name() const;
    // What the user must hear of the journal the opening read, in words:
    // refused ("the journal <file> is refused: it is a symbolic link; ..."),
    // or set aside for its size; empty when there is nothing to tell.
    const std::string& journal_notice() const { return journal_notice_; }

    // Commits a row `started` for `operation` on `port` and takes its run
    // lock, so that a caller who begins the row before it sends anything
    // never asks a pack anything without a record; a store that cannot take
    // the row throws HistoryError, and then nothing was recorded. The commit
    // survives the program's end however it ends; it goes to the disk,
    // proof against a power cut, with the observer's sync before the pack
    // is changed. Outcomes are synced for operations that change a pack
    // or keep a log.
    //
    // `started`, when given, is when the operation began: for one that only
    // reads the pack, which may be asked before its row is begun.
    Recording begin(const std::string& port, cellgate::Operation operation,
                    std::optional<HistoryTime> started = std::nullopt);
    // The same for a firmware update of `image`: its SHA-256 and page count.
    Recording begin_update(const std::string& port, const cellgate::PageImage& image);
    // The row of an operation that only read the pack and has ended by now:
    // nothing is written until its finish, which commits the whole row at
    // once, so that a look at a pack costs one write. No reader can see it
    // running, so it holds no run lock; its id is 0 until it is finished,
    // and a store that cannot take it throws HistoryError from finish, with
    // nothing recorded.
    Recording begin_at_end(const std::string& port, cellgate::Operation operation, HistoryTime started);

    // Every row, or those of the pack with this serial number, newest first,
    // without the log bytes.
    std::vector<HistoryEntry> entries(const std::string& serial_number = {}) const;
    // The rows of `filter`, newest first, handed to `row` as they are read:
    // a page of them at a time, each page a call to the store of its own
    // (with its own deadline), so that a listing of any size waits for the
    // store no longer than one page and holds no more than one in memory.
    // `row` runs on the caller's thread, between the pages; a row written
    // while the listing runs may be left out, none is handed over twice.
    // A SQLite store's listing is read on the caller's thread, on a
    // read-only connection of its own, where the build can (not on Windows).
    void list(const HistoryFilter& filter, const std::function<void(const HistoryEntry&)>& row) const;
    // How many rows `filter` takes, its limit and place aside.
    std::int64_t count(const HistoryFilter& filter) const;
    std::optional<HistoryEntry> entry(std::int64_t id) const;
    // The bytes of a downloaded log as they were received, or nothing when
    // the row holds none.
    std::optional<std::string> stored_log(std::int64_t id) const;
    // The newest firmware update of the pack that may have changed it: dry
    // runs and updates refused before their erase are passed over.
    std::optional<HistoryEntry> last_update(const std::string& serial_number) const;
    // The same for whatever pack was on `port`: for a pack that cannot be
    // identified, which a cut-off update may leave answering only its
    // bootloader. Nothing when that update's pack has had a completed update
    // since, on any port: the pack on the port now is then another one.
    std::optional<HistoryEntry> last_update_on_port(const std::string& port) const;

private:
    History(std::shared_ptr<detail::HistoryStore> store, Client client);
    Recording begin_row(const std::string& port, cellgate::Operation operation, const cellgate::PageImage* image,
                        std::optional<HistoryTime> started);
    detail::NewRow new_row(const std::string& port, cellgate::Operation operation, const cellgate::PageImage* image,
                           HistoryTime started) const;

    void list_pages(const HistoryFilter& filter, const std::function<void(const HistoryEntry&)>& row) const;

    std::shared_ptr<detail::HistoryStore> store_;
    Client client_;
    std::string journal_notice_;
    // A SQLite store's file, for a listing's own connection; empty for PostgreSQL.
    std::string sqlite_path_;
    std::chrono::milliseconds deadline_{0};
    std::function<bool()> stop_;
};

}  // namespace servicebook
