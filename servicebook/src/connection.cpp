// SPDX-License-Identifier: Apache-2.0
#include "connection.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

#ifndef _WIN32
#include <dlfcn.h>
#include <sqlite3.h>
#endif

#include "servicebook/entry.hpp"
#include "servicebook/network_share.hpp"
#include "private_files.hpp"
#include "run_locks.hpp"

namespace servicebook::detail {

namespace {

// Row locks and the schema lock in one advisory-lock space of their own:
// "VX7H" in the upper half of the key, the row number in the lower half
// (pg_locks shows them as classid and objid).
constexpr std::int64_t ADVISORY_SPACE = 0x56583748;

// A writer waits this long for another program's write before it fails.
constexpr int SQLITE_BUSY_MS = 10000;
// Pages in the write-ahead log that start SQLite's own checkpoint, where a
// closing connection leaves it be.
constexpr int CHECKPOINT_PAGES = 200;
// PostgreSQL: a server that does not answer fails the connection after this
// long, a statement after the next, and the server notices a client machine
// that vanished (and drops its locks) within about half a minute.
constexpr const char* CONNECT_TIMEOUT_S = "5";
constexpr const char* STATEMENT_TIMEOUT_MS = "15000";

// Where a store's driver is missing, what the user can do about it.
#ifdef _WIN32
// The driver loads libpq and OpenSSL beside it, and is "not loaded" without them.
constexpr const char* NO_POSTGRESQL_DRIVER =
    "Qt's PostgreSQL driver cannot be loaded (sqldrivers\\qsqlpsql.dll, with libpq.dll, libssl-3-x64.dll and "
    "libcrypto-3-x64.dll beside the program): install packwarden again";
constexpr const char* NO_SQLITE_DRIVER = "Qt's SQLite driver is missing (sqldrivers\\qsqlite.dll beside the program)";
#else
constexpr const char* NO_POSTGRESQL_DRIVER =
    "Qt's PostgreSQL driver is not installed (on Debian: the package libqt6sql6-psql)";
constexpr const char* NO_SQLITE_DRIVER = "Qt's SQLite driver is not installed (on Debian: the package libqt6sql6-sqlite)";
#endif

std::atomic<int> connections{0};

// libpq's messages run over several lines; a message names it on one.
std::string one_line(const QString& text)
{
    return text.simplified().toStdString();
}

// SQLITE_BUSY and SQLITE_LOCKED, as Qt passes SQLite's codes on.
bool is_busy(const QSqlError& error)
{
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("5") || code == QLatin1String("6");
}

// A value in libpq's connection string: in single quotes, with its quotes
// and backslashes escaped.
QString conninfo_quoted(const std::string& value)
{
    std::string quoted = "'";
    for (const char c : value) {
        if (c == '\\' || c == '\'')
            quoted += '\\';
        quoted += c;
    }
    return QString::fromStdString(quoted + "'");
}

// The database's own words, else the driver's; never nothing.
std::string reason_of(const QSqlError& error)
{
    for (const QString& text : {error.databaseText(), error.driverText(), error.text()}) {
        const std::string line = one_line(text);
        if (!line.empty())
            return line;
    }
    return "the store gave no reason";
}

const std::string LOST = "the connection to the store was lost";

#ifndef _WIN32
using DbConfig = int (*)(sqlite3*, int, ...);

// sqlite3_db_config of the SQLite that Qt's driver plugin loaded. Linked
// directly, the library would be loaded and bound at every start of every
// program, a history or not: a quarter of vx7k's symbol lookups.
DbConfig sqlite_db_config()
{
    static const DbConfig found = [] {
        void* library = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
        return library != nullptr ? reinterpret_cast<DbConfig>(::dlsym(library, "sqlite3_db_config")) : nullptr;
    }();
    return found;
}
#endif

}  // namespace

std::chrono::milliseconds answer_deadline(const StoreAddress& address)
{
    if (address.dialect == Dialect::Sqlite)
        return std::chrono::milliseconds(SQLITE_BUSY_MS + 5000);
    int seconds = std::stoi(CONNECT_TIMEOUT_S);
    for (const auto& [key, value] : address.options) {
        if (key == "connect_timeout") {
            try {
                seconds = std::stoi(value);
            } catch (const std::exception&) {
                // libpq refuses it when it connects, and says why.
            }
        }
    }
    // libpq takes anything below 2 s as 2 s, and 0 as no bound at all.
    return std::chrono::seconds(seconds <= 0 ? std::stoi(CONNECT_TIMEOUT_S) : std::max(seconds, 2));
}

Connection::Connection(const StoreAddress& address, std::shared_ptr<SocketCut> cut)
    : address_(address), name_(QStringLiteral("cellgate-history-%1").arg(++connections)), cut_(std::move(cut))
{
    if (address_.dialect == Dialect::Sqlite)
        open_sqlite();
    else
        open_postgresql();
}

Connection::~Connection()
{
    // Before the descriptor closes: a cut must never reach one reused.
    if (cut_)
        cut_->disarm(socket_);
    prepared_.clear();
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

bool Connection::lost() const
{
    if (address_.dialect == Dialect::Sqlite)
        return !db_.isOpen();
    return postgresql_lost(db_) || (cut_ && cut_->severed(socket_));
}

void Connection::let_go() noexcept
{
    if (cut_)
        cut_->disarm(socket_);
    prepared_.clear();
    db_.close();
}

void Connection::fail(const std::string& reason) const
{
    throw HistoryError(address_.name, reason);
}

void Connection::open_sqlite()
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        fail(NO_SQLITE_DRIVER);
    const QString path = QString::fromStdString(address_.path);
    const QFileInfo file(path);
    if (file.isDir())
        fail("is a folder, not a database file");
    // Before anything is made there.
    const std::string folder = QDir::toNativeSeparators(file.absolutePath()).toStdString();
    if (const std::optional<std::string> refused = network_share_refusal(folder))
        fail(*refused);
    if (!make_private_folder(folder))
        fail("its folder " + folder + " cannot be made");
    // Made here, owner-only, so that SQLite's own files beside it (-wal,
    // -shm), which take its permissions, are owner-only too.
    if (!make_private_file(address_.path))
        fail(std::string("it cannot be made (") + std::strerror(errno) + ")");
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db_.setDatabaseName(path);
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(SQLITE_BUSY_MS));
    if (!db_.open())
        fail(reason_of(db_.lastError()));
    // The first statement reads the file: a file that is no database fails here.
    if (value(QStringLiteral("PRAGMA journal_mode")).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        use_write_ahead_log();
    leave_checkpoint_to_sqlite();
    try {
        locks_ = RunLocks::for_database(address_.path);
    } catch (const std::system_error& error) {
        fail(std::string("its lock file cannot be opened (") + error.what() + ")");
    }
}

void Connection::use_write_ahead_log()
{
    // Switching needs the file to itself, and SQLite answers "database is
    // locked" at once rather than wait when another program holds it (as
    // one does that is switching a fresh store over itself): ask again
    // until the busy time is up.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(SQLITE_BUSY_MS);
    for (;;) {
        QSqlQuery query(db_);
        if (query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && query.next()) {
            const QString mode = query.value(0).toString();
            if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
                fail("cannot use write-ahead logging (journal mode " + mode.toStdString() + ")");
            return;
        }
        const QSqlError error = query.lastError();
        if (!is_busy(error) || std::chrono::steady_clock::now() >= due)
            fail(reason_of(error));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void Connection::leave_checkpoint_to_sqlite()
{
#ifndef _WIN32
    // Closing the last connection would copy the log into the file, sync
    // both and delete the log, and the next run would sync a new log's
    // header before its first record: some milliseconds of every run, on
    // its way out and in. The log stays instead, every commit in it as
    // durable as its own sync made it. SQLite's own checkpoint keeps it
    // short: the first connection of a run reads the whole log back, and
    // a record takes some seven pages, so a checkpoint every few dozen runs
    // keeps that read well under a millisecond. Qt's driver on Windows
    // carries a SQLite of its own, out of this reach: there the close
    // checkpoints as before.
    const QVariant handle = db_.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    auto* sqlite = *static_cast<sqlite3* const*>(handle.data());
    const DbConfig db_config = sqlite_db_config();
    int left = 0;
    if (sqlite == nullptr || db_config == nullptr ||
        db_config(sqlite, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &left) != SQLITE_OK || left != 1)
        return;
    run(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(CHECKPOINT_PAGES));
#endif
}

void Connection::open_postgresql()
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        fail(NO_POSTGRESQL_DRIVER);
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
    if (!db_.isValid())
        fail(NO_POSTGRESQL_DRIVER);
    db_.setHostName(QString::fromStdString(address_.host));
    if (address_.port > 0)
        db_.setPort(address_.port);
    db_.setUserName(QString::fromStdString(address_.user));
    // No password: libpq takes it from PGPASSWORD or the password file.
    db_.setDatabaseName(QString::fromStdString(address_.database));
    // The session's settings travel in its start-up message, not in one
    // round trip each: notices ("already exists, skipping") would go to
    // standard error; a statement is bounded; and over TCP the server drops
    // the session, and with it the run locks, of a client machine that lost
    // power or its network. A write is not synced unless it asks (most
    // first writes need not be: a row begun, a look at a pack), which spares
    // them the round trip that would turn it off. Settings the URL gives
    // come after, and win; synced_ then errs only towards a sync.
    std::string session = std::string("-c client_min_messages=warning -c statement_timeout=") + STATEMENT_TIMEOUT_MS +
                          " -c tcp_keepalives_idle=10 -c tcp_keepalives_interval=5 -c tcp_keepalives_count=3"
                          " -c synchronous_commit=off";
    const auto given = [this](const char* key) {
        const auto& options = address_.options;
        return std::any_of(options.begin(), options.end(), [key](const auto& option) { return option.first == key; });
    };
    QStringList options;
    bool timeout_given = false;
    for (const auto& [key, value] : address_.options) {
        timeout_given = timeout_given || key == "connect_timeout";
        // Quoted: libpq reads a backslash in a value as an escape, and a
        // Windows path (sslrootcert=C:\certs\ca.crt) is full of them.
        if (key == "options")
            session += " " + value;
        else if (names_file(key))
            options << QString::fromStdString(key + "=") +
                           conninfo_quoted(path_for_libpq(QString::fromStdString(value)).toStdString());
        else
            options << QString::fromStdString(key + "=") + conninfo_quoted(value);
    }
    if (!timeout_given)
        options << QStringLiteral("connect_timeout=%1").arg(QLatin1String(CONNECT_TIMEOUT_S));
    // A password never travels in the connection string, which Qt's driver
    // hands libpq in the ANSI code page on Windows: it comes from the password
    // file, read as the UTF-8 it is written in.
    if (const std::optional<QString> passfile = default_passfile(); passfile && !given("passfile"))
        options << QStringLiteral("passfile=") + conninfo_quoted(path_for_libpq(*passfile).toStdString());
    // Over TCP, this side too notices a server that no longer answers: its
    // unacknowledged data fails the connection after the answer deadline.
    // libpq leaves both out on a local socket.
    if (!given("keepalives_idle"))
        options << QStringLiteral("keepalives_idle=10");
    if (!given("tcp_user_timeout"))
        options << QStringLiteral("tcp_user_timeout=%1").arg(answer_deadline(address_).count());
    options << QStringLiteral("options=") + conninfo_quoted(session);
    db_.setConnectOptions(options.join(QLatin1Char(';')));
    if (!db_.open())
        fail(reason_of(db_.lastError()));
    postgresql_quiet(db_);
    socket_ = postgresql_socket(db_);
    cut_->arm(socket_);
    synced_ = false;  // as the session started
}

QString Connection::inlined(const QString& sql, const Bindings& bindings) const
{
    QString out;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        // "::oid" is a cast, not a name.
        if (c != QLatin1Char(':') || (i + 1 < sql.size() && sql[i + 1] == QLatin1Char(':'))) {
            out += c;
            if (c == QLatin1Char(':'))
                out += sql[++i];
            continue;
        }
        qsizetype end = i + 1;
        while (end < sql.size() && (sql[end].isLetterOrNumber() || sql[end] == QLatin1Char('_')))
            ++end;
        const QString name = sql.mid(i, end - i);
        const auto bound = std::find_if(bindings.begin(), bindings.end(), [&name](const auto& b) { return b.first == name; });
        if (bound == bindings.end())
            fail("no value for " + name.toStdString());
        QSqlField field(name, bound->second.metaType());
        field.setValue(bound->second);
        out += db_.driver()->formatValue(field);
        i = end - 1;
    }
    return out;
}

QSqlQuery Connection::run(const QString& sql, const Bindings& bindings)
{
    // Asked of a lost connection, Qt would warn on standard error and fail
    // with no reason of the store's.
    if (lost())
        fail(LOST);
    QSqlQuery query(db_);
    // Read once from first to last: Qt keeps no copy of the rows passed.
    query.setForwardOnly(true);
    bool ok = false;
    if (bindings.empty()) {
        ok = query.exec(sql);
    } else if (address_.dialect == Dialect::Postgresql) {
        // Qt would prepare, execute and drop the statement, three round
        // trips, and put the values into its execution as literals all the
        // same: the driver's own literals, in one statement.
        ok = query.exec(inlined(sql, bindings));
    } else {
        if (!query.prepare(sql))
            fail(reason_of(query.lastError()));
        for (const auto& [name, bound] : bindings)
            query.bindValue(name, bound);
        ok = query.exec();
    }
    if (!ok)
        fail(lost() ? LOST + " (" + reason_of(query.lastError()) + ")" : reason_of(query.lastError()));
    return query;
}

QSqlQuery& Connection::prepared(const QString& sql, const Bindings& bindings)
{
    if (address_.dialect == Dialect::Postgresql) {
        QSqlQuery& kept = prepared_.try_emplace(sql, db_).first->second;
        kept = run(sql, bindings);
        return kept;
    }
    if (lost())
        fail(LOST);
    const auto [place, made] = prepared_.try_emplace(sql, db_);
    QSqlQuery& query = place->second;
    if (made) {
        query.setForwardOnly(true);
        if (!query.prepare(sql)) {
            const std::string reason = reason_of(query.lastError());
            prepared_.erase(place);
            fail(reason);
        }
    }
    for (const auto& [name, bound] : bindings)
        query.bindValue(name, bound);
    if (!query.exec())
        fail(lost() ? LOST + " (" + reason_of(query.lastError()) + ")" : reason_of(query.lastError()));
    return query;
}

QVariant Connection::value(const QString& sql, const Bindings& bindings)
{
    QSqlQuery& query = prepared(sql, bindings);
    if (!query.next())
        fail("no answer to " + sql.toStdString());
    QVariant first = query.value(0);
    // A statement stepped to its first row only is still under way: an
    // INSERT ... RETURNING would hold up the commit.
    query.finish();
    return first;
}

void Connection::finish_statements() noexcept
{
    for (auto& [sql, query] : prepared_) {
        if (query.isActive())
            query.finish();
    }
}

void Connection::begin_write(bool synced)
{
    finish_statements();
    if (address_.dialect == Dialect::Sqlite) {
        // FULL: a commit is on the disk when it returns, not only in the
        // system's cache.
        if (synced != synced_) {
            prepared(synced ? QStringLiteral("PRAGMA synchronous=FULL") : QStringLiteral("PRAGMA synchronous=NORMAL"));
            synced_ = synced;
        }
        prepared(QStringLiteral("BEGIN IMMEDIATE"));
        return;
    }
    // For the session and outside the transaction, so that a rollback cannot
    // undo it behind synced_'s back; changed only when it must be, which
    // spares the writes of an update's pages one round trip each. DEFAULT is
    // the server's own, which may be stricter than on.
    if (synced != synced_) {
        run(synced ? QStringLiteral("SET synchronous_commit TO DEFAULT")
                   : QStringLiteral("SET synchronous_commit TO OFF"));
        synced_ = synced;
    }
    run(QStringLiteral("BEGIN"));
}

void Connection::commit()
{
    finish_statements();
    prepared(QStringLiteral("COMMIT"));
}

void Connection::rollback() noexcept
{
    finish_statements();
    if (lost())
        return;  // the server rolls back what a lost session left open
    QSqlQuery query(db_);
    query.exec(QStringLiteral("ROLLBACK"));
}

std::int64_t Connection::advisory_key(std::int64_t row)
{
    return (ADVISORY_SPACE << 32) | (row & 0xffffffff);
}

void Connection::hold_run(std::int64_t row)
{
    if (address_.dialect == Dialect::Sqlite) {
        try {
            locks_->hold(row);
        } catch (const std::system_error& error) {
            fail(std::string("the run lock of row ") + std::to_string(row) + " cannot be taken (" + error.what() + ")");
        }
        runs_held_.insert(row);
        return;
    }
    const bool taken = value(QStringLiteral("SELECT pg_try_advisory_lock(:key)"),
                             {{QStringLiteral(":key"), QVariant::fromValue<qlonglong>(advisory_key(row))}})
                           .toBool();
    if (!taken)
        fail("the run lock of row " + std::to_string(row) + " is held by another session");
    runs_held_.insert(row);
}

void Connection::release_run(std::int64_t row) noexcept
{
    runs_held_.erase(row);
    if (address_.dialect == Dialect::Sqlite) {
        locks_->release(row);
        return;
    }
    if (lost())
        return;  // the server dropped the session's locks with it
    // Not prepared: Qt would drop a prepared statement of a connection lost
    // meanwhile with a warning on standard error.
    try {
        run(QStringLiteral("SELECT pg_advisory_unlock(:key)"),
            {{QStringLiteral(":key"), QVariant::fromValue<qlonglong>(advisory_key(row))}});
    } catch (const HistoryError&) {
        // A session that is gone holds no lock.
    }
}

std::set<std::int64_t> Connection::held_runs(const std::vector<std::int64_t>& rows)
{
    std::set<std::int64_t> held;
    if (rows.empty())
        return held;
    if (address_.dialect == Dialect::Sqlite) {
        for (const std::int64_t row : rows) {
            if (locks_->held(row))
                held.insert(row);
        }
        return held;
    }
    // Every run lock of this database that some session holds, this one's included.
    QSqlQuery query = run(QStringLiteral("SELECT objid::text FROM pg_catalog.pg_locks WHERE locktype = 'advisory' "
                                         "AND granted AND objsubid = 1 AND classid = %1::oid AND database = "
                                         "(SELECT oid FROM pg_catalog.pg_database WHERE datname = current_database())")
                              .arg(ADVISORY_SPACE));
    std::set<std::int64_t> locked;
    while (query.next())
        locked.insert(query.value(0).toLongLong());
    for (const std::int64_t row : rows) {
        if (locked.count(row & 0xffffffff) > 0)
            held.insert(row);
    }
    return held;
}

}  // namespace servicebook::detail
