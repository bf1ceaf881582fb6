// SPDX-License-Identifier: Apache-2.0
#pragma once

// The two kinds of store every history test runs against: a SQLite file in
// a folder of the test's own, and a database of its own on the PostgreSQL
// server that this test run started (history_postgresql.sh). Where that
// server could not start, a PostgreSQL test skips and says why. A server
// on 127.0.0.1 with TLS (the Windows build's) is reached as a workshop
// reaches its own: verify-full against the run's CA, and the password,
// which is not ASCII, from a password file in a folder whose name is not
// ASCII either.
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "history_own_server.hpp"

namespace historytest {

enum class Kind { Sqlite, Postgresql };

inline void PrintTo(Kind kind, std::ostream* out)
{
    *out << (kind == Kind::Sqlite ? "SQLite" : "PostgreSQL");
}

inline std::string kind_name(const testing::TestParamInfo<Kind>& info)
{
    return info.param == Kind::Sqlite ? "SQLite" : "PostgreSQL";
}

// The server of this test run: the one whose state file ctest's fixture
// names in PACKWARDEN_TEST_POSTGRESQL, or else one started for this program
// alone, on first use, and stopped when the program ends.
class PostgresqlServer {
public:
    static const PostgresqlServer& get()
    {
        static const PostgresqlServer server;
        return server;
    }
    ~PostgresqlServer()
    {
        if (own_)
            script("stop");
        if (!passfiles_.isEmpty())
            QDir(passfiles_).removeRecursively();
    }
    PostgresqlServer(const PostgresqlServer&) = delete;
    PostgresqlServer& operator=(const PostgresqlServer&) = delete;

    std::string socket;       // the folder of its socket
    std::string user;
    std::string skip_reason;  // why there is none
    int port = 0;             // over TCP with TLS, 127.0.0.1:port; else 0
    std::string ca;           // its CA's certificate, as this system writes paths
    std::string passfile;     // the password file, in a folder named in letters outside ASCII
    std::string own_passfile; // the same in a plain folder, for the tests' own connections

    // The URL of `database`, on `port` in place of the server's own where
    // given; with the password file named, unless `named_passfile` is false.
    std::string url(const std::string& database, int over_port = 0, bool named_passfile = true) const
    {
        if (port == 0)
            return "postgresql://" + user + "@/" + database + "?host=" + socket;
        return "postgresql://" + user + "@127.0.0.1:" + std::to_string(over_port > 0 ? over_port : port) + "/" +
               database + "?sslmode=verify-full&sslrootcert=" + ca + (named_passfile ? "&passfile=" + passfile : "");
    }

private:
    PostgresqlServer()
    {
        const char* shared = std::getenv("PACKWARDEN_TEST_POSTGRESQL");
        if (shared != nullptr && *shared != '\0') {
            state_ = shared;
        } else {
            state_ = (std::filesystem::temp_directory_path() / ("packwarden-pg-state." + std::to_string(::getpid())))
                         .string();
            own_ = true;
            script("start");
        }
        const ServerState started = read_server_state(state_);
        socket = started.socket;
        user = started.user;
        skip_reason = started.skip_reason;
        port = started.port;
        if (port != 0 && skip_reason.empty())
            write_passfiles(started);
    }

    // The server's files as this system names them: Z:\tmp\... under wine.
    static std::string native(const std::string& linux_path)
    {
#ifdef _WIN32
        return QDir::toNativeSeparators(QStringLiteral("Z:") + QString::fromStdString(linux_path)).toStdString();
#else
        return linux_path;
#endif
    }

    void write_passfiles(const ServerState& started)
    {
        ca = native(started.ca);
        const QByteArray line = QByteArray("127.0.0.1:*:*:") + started.user.c_str() + ":" + started.password.c_str() + "\n";
        const QString base = QDir::temp().filePath(QStringLiteral("packwarden-pgpass-%1").arg(::getpid()));
        for (const QString& folder : {QStringLiteral("J\u00fcrgen \u0141\u00f3d\u017a \u0416"), QStringLiteral("plain")}) {
            QDir().mkpath(QDir(base).filePath(folder));
            QFile file(QDir(base).filePath(folder + QStringLiteral("/pgpass.conf")));
            if (!file.open(QIODevice::WriteOnly) || file.write(line) != line.size())
                skip_reason = "the password file " + file.fileName().toStdString() + " cannot be written";
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            (folder == QStringLiteral("plain") ? own_passfile : passfile) =
                QDir::toNativeSeparators(file.fileName()).toStdString();
        }
        passfiles_ = base;
    }

    void script(const std::string& command) const
    {
        const std::string line = "'" + std::string(HISTORY_POSTGRESQL_SCRIPT) + "' " + command + " '" + state_ + "'";
        if (std::system(line.c_str()) != 0)
            ADD_FAILURE() << line << " failed";
    }

    std::string state_;
    bool own_ = false;
    QString passfiles_;
};

// A temporary folder for a SQLite store. Windows cannot remove it while this
// process lives, since the history holds the run-lock file beside the store
// open until the program ends: there it stays, in the temporary folder of
// the test's own (the throw-away wine prefix of scripts/test-windows).
inline QTemporaryDir store_folder()
{
    QTemporaryDir folder;
#ifdef _WIN32
    folder.setAutoRemove(false);
#endif
    return folder;
}

// A store for one test: its location as History::open takes it, and a raw
// connection for what a test must do behind the history's back.
class Store {
public:
    // Skips the test (returning false) where `kind` is PostgreSQL and there is no server.
    bool make(Kind kind)
    {
        kind_ = kind;
        if (kind == Kind::Sqlite) {
            location = QDir(folder_.path()).filePath(QStringLiteral("history.sqlite")).toStdString();
            return true;
        }
        const PostgresqlServer& server = PostgresqlServer::get();
        if (!server.skip_reason.empty())
            return false;
        static std::atomic<int> made{0};
        database_ = "history_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
        {
            QSqlDatabase admin = open("postgres", QStringLiteral("history-test-postgres"));
            QSqlQuery create(admin);
            EXPECT_TRUE(create.exec(QString::fromStdString("CREATE DATABASE " + database_)))
                << create.lastError().text().toStdString();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("history-test-postgres"));
        location = server.url(database_);
        return true;
    }

    // Runs `statements` on the store, one after the other.
    void execute(const std::vector<std::string>& statements)
    {
        {
            QSqlDatabase db = open_store();
            for (const std::string& statement : statements) {
                QSqlQuery query(db);
                EXPECT_TRUE(query.exec(QString::fromStdString(statement)))
                    << statement << ": " << query.lastError().text().toStdString();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("history-test-store"));
    }

    // The first value of `statement`'s result.
    QVariant value(const std::string& statement)
    {
        QVariant result;
        {
            QSqlDatabase db = open_store();
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec(QString::fromStdString(statement)) && query.next())
                << statement << ": " << query.lastError().text().toStdString();
            result = query.value(0);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("history-test-store"));
        return result;
    }

    Kind kind() const { return kind_; }
    // The PostgreSQL store's URL with the server reached on `port` (a relay's).
    std::string location_on(int port, bool named_passfile = true) const
    {
        return PostgresqlServer::get().url(database_, port, named_passfile);
    }
    std::string folder() const { return folder_.path().toStdString(); }

    std::string location;

private:
    static QSqlDatabase open(const std::string& database, const QString& name)
    {
        const PostgresqlServer& server = PostgresqlServer::get();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setUserName(QString::fromStdString(server.user));
        db.setDatabaseName(QString::fromStdString(database));
        QString options = QStringLiteral("options='-c client_min_messages=warning'");
        if (server.port != 0) {
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(server.port);
            // Paths with forward slashes: libpq reads a backslash as an escape.
            const auto slashed = [](const std::string& path) { return QDir::fromNativeSeparators(QString::fromStdString(path)); };
            options += QStringLiteral(";sslmode=verify-full;sslrootcert='%1';passfile='%2'")
                           .arg(slashed(server.ca), slashed(server.own_passfile));
        } else {
            db.setHostName(QString::fromStdString(server.socket));
        }
        db.setConnectOptions(options);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        return db;
    }

    QSqlDatabase open_store() const
    {
        if (kind_ == Kind::Postgresql)
            return open(database_, QStringLiteral("history-test-store"));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("history-test-store"));
        db.setDatabaseName(QString::fromStdString(location));
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        return db;
    }

    Kind kind_ = Kind::Sqlite;
    QTemporaryDir folder_ = store_folder();
    std::string database_;
};

}  // namespace historytest
