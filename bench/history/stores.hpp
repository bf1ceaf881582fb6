// SPDX-License-Identifier: Apache-2.0
#pragma once

// The stores of a history benchmark: a temporary folder for its SQLite
// files and a PostgreSQL server of its own.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <stdlib.h>

#include "bench/child.hpp"

namespace benchhistory {

// A folder of this run's own in the temporary folder, removed with all it holds.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        const char* folder = std::getenv("TMPDIR");
        std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/bench-history-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a folder in " + pattern);
        path_ = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A PostgreSQL server for this run alone, started as the history tests start
// theirs: in a temporary folder, on a socket there, stopped at the end.
class PostgresqlServer {
public:
    explicit PostgresqlServer(std::string state) : state_(std::move(state))
    {
        try {
            bench::run_process({POSTGRESQL_SCRIPT, "start", state_});
        } catch (const std::exception& error) {
            skip = error.what();
            return;
        }
        std::ifstream in(state_);
        for (std::string key; in >> key;) {
            std::string value;
            std::getline(in >> std::ws, value);
            if (key == "socket")
                socket = value;
            else if (key == "user")
                user = value;
            else if (key == "skip")
                skip = value;
        }
        if (!socket.empty())
            url = "postgresql://" + user + "@/postgres?host=" + socket;
        else if (skip.empty())
            skip = "its start script named no server";
    }
    ~PostgresqlServer()
    {
        if (!url.empty())
            bench::run_process({POSTGRESQL_SCRIPT, "stop", state_});
    }
    PostgresqlServer(const PostgresqlServer&) = delete;
    PostgresqlServer& operator=(const PostgresqlServer&) = delete;

    std::string url;   // empty where no server started
    std::string socket;  // the folder of its socket
    std::string user;
    std::string skip;  // why not

private:
    std::string state_;
};

}  // namespace benchhistory
