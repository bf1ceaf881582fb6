// SPDX-License-Identifier: Apache-2.0
#pragma once

// The two kinds of store every history test runs against: a SQLite file in
// a folder of the test's own, and a database of its own on the PostgreSQL
// server that this test run started (history_postgresql.sh). Where that
// server could not start, a PostgreSQL test skips and says why.
#include <QDir>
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
    }
    PostgresqlServer(const PostgresqlServer&) = delete;
    PostgresqlServer& operator=(const PostgresqlServer&) = delete;

    std::string socket;       // the folder of its socket
    std::string user;
    std::string skip_reason;  // why there is none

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
    }

    void script(const std::string& command) const
    {
        const std::string line = "'" + std::string(HISTORY_POSTGRESQL_SCRIPT) + "' " + command + " '" + state_ + "'";
        if (std::system(line.c_str()) != 0)
            ADD_FAILURE() << line << " failed";
    }

    std::string state_;
    bool own_ = false;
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
        location = "postgresql://" + server.user + "@/" + database_ + "?host=" + server.socket;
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
    std::string folder() const { return folder_.path().toStdString(); }

    std::string location;

private:
    static QSqlDatabase open(const std::string& database, const QString& name)
    {
        const PostgresqlServer& server = PostgresqlServer::get();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(QString::fromStdString(server.socket));
        db.setUserName(QString::fromStdString(server.user));
        db.setDatabaseName(QString::fromStdString(database));
        db.setConnectOptions(QStringLiteral("options='-c client_min_messages=warning'"));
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
