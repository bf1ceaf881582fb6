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
#include "bench/temporary_folder.hpp"

namespace benchhistory {

// The history benchmarks' folder for their SQLite files.
struct TemporaryFolder : bench::TemporaryFolder {
    TemporaryFolder() : bench::TemporaryFolder("bench-history") {}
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
