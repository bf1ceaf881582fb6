// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include "address.hpp"
#include "libpq.hpp"

namespace servicebook::detail {

class RunLocks;

// How long a caller waits for the store to answer one call before it gives
// up on it: a PostgreSQL connection's connect_timeout (5 s unless the URL
// sets one), which bounds the connection itself; on SQLite, longer than a
// writer waits for another program's write.
std::chrono::milliseconds answer_deadline(const StoreAddress& address);

using Bindings = std::vector<std::pair<QString, QVariant>>;

// One open connection to a history store, used on the thread that made it
// (Qt's rule for SQL connections). Every failure throws HistoryError with the
// store's name and the database's own words.
class Connection {
public:
    // Connects and sets the connection up: SQLite in WAL mode with every
    // commit synced to disk; PostgreSQL with a bound on how long a statement
    // or a vanished client may hold things up. Throws HistoryError.
    // `cut` is armed with the socket of a PostgreSQL connection while it is open.
    Connection(const StoreAddress& address, std::shared_ptr<SocketCut> cut);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Dialect dialect() const { return address_.dialect; }
    // The connection is gone (a server that went away, a socket cut): every
    // statement would fail, and a new connection must be made.
    bool lost() const;
    // Closes a lost connection, keeping what it knows (its run locks). Its
    // socket's handle goes back to the system here, not once a connection
    // made after it may have been given the same one (see SocketCut).
    void let_go() noexcept;
    const std::string& store() const { return address_.name; }

    // `sql` run with `bindings` (":name", value); a null QVariant of a type
    // binds NULL.
    QSqlQuery run(const QString& sql, const Bindings& bindings = {});
    // The same for a statement every record runs: on SQLite prepared once
    // on this connection, kept by its text and run again with new values
    // (on PostgreSQL, whose values travel as literals, run as run() runs
    // it). `sql` must be a fixed text, the values all in `bindings`. The
    // query is valid until the same statement runs again or the connection
    // closes; one left before its end holds a read of the store as it stood,
    // until finish_statements().
    QSqlQuery& prepared(const QString& sql, const Bindings& bindings = {});
    // The first column of the first row of `sql`'s result, prepared as above.
    QVariant value(const QString& sql, const Bindings& bindings = {});
    // Lets go of every kept statement's result, so that the next statement
    // sees every commit since: the store's thread calls it after each piece
    // of work, and a transaction at its start and end.
    void finish_statements() noexcept;

    // A transaction that writes: on SQLite it takes the write lock at once,
    // waiting for other writers, so that it never fails half-way for want of
    // it. `synced`: its commit is on the disk when it returns, and survives
    // a power cut; else it survives the program's end however it ends, and
    // is on the disk with the next synced commit (SQLite's write-ahead log,
    // PostgreSQL's asynchronous commit).
    void begin_write(bool synced);
    void commit();
    void rollback() noexcept;

    // The run lock of row `row` (see Recording): a byte of the lock file on
    // SQLite, a session advisory lock on PostgreSQL, which the server drops
    // when this connection ends.
    void hold_run(std::int64_t row);
    void release_run(std::int64_t row) noexcept;
    // The run locks this connection holds, for a new connection to take again.
    const std::set<std::int64_t>& runs_held() const { return runs_held_; }
    // Those of `rows` whose run lock someone holds, in this process or another.
    std::set<std::int64_t> held_runs(const std::vector<std::int64_t>& rows);
    // The advisory lock key of `row` on PostgreSQL; row 0 stands for the schema.
    static std::int64_t advisory_key(std::int64_t row);

    [[noreturn]] void fail(const std::string& reason) const;

private:
    // `sql` with each ":name" replaced by the driver's literal of its value.
    QString inlined(const QString& sql, const Bindings& bindings) const;
    void open_sqlite();
    void use_write_ahead_log();
    void leave_checkpoint_to_sqlite();
    void open_postgresql();

    StoreAddress address_;
    QString name_;  // Qt's name for this connection
    QSqlDatabase db_;
    std::shared_ptr<RunLocks> locks_;  // SQLite
    std::shared_ptr<SocketCut> cut_;
    int socket_ = -1;  // armed in cut_
    std::set<std::int64_t> runs_held_;
    // prepared()'s statements by their text, let go before the connection closes.
    std::map<QString, QSqlQuery> prepared_;
    // The session's setting as it stands: SQLite's synchronous, PostgreSQL's
    // synchronous_commit; unknown until first set.
    std::optional<bool> synced_;
};

}  // namespace servicebook::detail
