// SPDX-License-Identifier: Apache-2.0
#pragma once

// A PostgreSQL server of one test's own (history_postgresql.sh), for a test
// that freezes it or shuts it down: the run's shared server serves others.
// Where none can start, skip_reason says why.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace historytest {

// What history_postgresql.sh wrote of the server it started.
struct ServerState {
    std::string socket;       // the folder of its socket
    std::string user;
    std::string skip_reason;  // why there is none
    // Where it also listens on 127.0.0.1 with TLS ("tls"): its port, its CA's
    // certificate and the user's password; else 0 and empty.
    int port = 0;
    std::string ca;
    std::string password;
};

inline ServerState read_server_state(const std::string& path)
{
    ServerState state;
    std::ifstream in(path);
    for (std::string key; in >> key;) {
        std::string value;
        std::getline(in >> std::ws, value);
        if (key == "socket")
            state.socket = value;
        else if (key == "user")
            state.user = value;
        else if (key == "skip")
            state.skip_reason = value;
        else if (key == "port")
            state.port = std::stoi(value);
        else if (key == "ca")
            state.ca = value;
        else if (key == "password")
            state.password = value;
    }
    if (state.socket.empty() && state.skip_reason.empty())
        state.skip_reason = "the test server's state file " + path + " names no server";
    return state;
}

class OwnServer {
public:
    OwnServer()
    {
        static std::atomic<int> made{0};
        state_ = (std::filesystem::temp_directory_path() /
                  ("packwarden-pg-own." + std::to_string(::getpid()) + "." + std::to_string(++made)))
                     .string();
        script("start");
        const ServerState started = read_server_state(state_);
        socket_ = started.socket;
        skip_reason = started.skip_reason;
    }
    ~OwnServer()
    {
        thaw();
        script("stop");
    }
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    // Its URL, `options` ("&key=value") added.
    std::string location(const std::string& options = {}) const
    {
        return "postgresql://history@/postgres?host=" + socket_ + options;
    }

    // Every process of the server, the sessions' included: nothing answers.
    // Windows builds have no server to freeze (skip_reason says so).
#ifndef _WIN32
    void freeze() const { signal_all(SIGSTOP); }
    void thaw() const { signal_all(SIGCONT); }
#else
    void freeze() const {}
    void thaw() const {}
#endif
    // As an administrator stops it: the sessions end. Both return false on failure.
    bool halt() const { return script("halt"); }
    bool resume() const { return script("resume"); }

    std::string skip_reason;

private:
    bool script(const std::string& command) const
    {
        const std::string line = "'" + std::string(HISTORY_POSTGRESQL_SCRIPT) + "' " + command + " '" + state_ + "'";
        return std::system(line.c_str()) == 0;
    }

#ifndef _WIN32
    void signal_all(int signal) const
    {
        std::ifstream pid_file(socket_ + "/data/postmaster.pid");
        pid_t postmaster = 0;
        if (!(pid_file >> postmaster) || postmaster <= 0)
            return;
        std::vector<pid_t> pids{postmaster};
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // pid (comm) state ppid ...: the name may hold spaces, its ')' ends it.
            const auto close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(line.substr(close + 1));
            std::string state;
            pid_t parent = 0;
            if (rest >> state >> parent && parent == postmaster)
                pids.push_back(static_cast<pid_t>(std::stol(name)));
        }
        for (const pid_t pid : pids)
            ::kill(pid, signal);
    }
#endif

    std::string state_;
    std::string socket_;
};

}  // namespace historytest
