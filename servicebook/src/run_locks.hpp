// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

// The run locks of a SQLite history: while the run of row N lives, its
// process holds an exclusive lock on byte N of a file beside the database,
// and the system drops the lock when the process ends, however it ends (a
// kill, a crash, a power cut). A reader asks whether anyone holds byte N.
//
// The locks are the operating system's record locks (fcntl on POSIX,
// LockFileEx on Windows). POSIX drops all of a process's locks on a file the
// moment any of its descriptors of that file closes, and does not show a
// process its own locks; so each process opens the file once, shares that
// descriptor among all its users, and keeps the rows it holds itself in a
// list. The database file itself is never touched this way: SQLite's own
// locks live on it.
namespace servicebook::detail {

class RunLocks {
public:
    // The process's one lock file for `database_path` ("<database>-runs"),
    // opened or made on first use and kept open until the process ends.
    // Throws std::system_error.
    static std::shared_ptr<RunLocks> for_database(const std::string& database_path);

    ~RunLocks();
    RunLocks(const RunLocks&) = delete;
    RunLocks& operator=(const RunLocks&) = delete;

    // Throws std::system_error when the lock cannot be had.
    void hold(std::int64_t row);
    void release(std::int64_t row);
    // Held by this process or any other.
    bool held(std::int64_t row) const;

    struct Handle;

private:
    explicit RunLocks(std::unique_ptr<Handle> handle);

    std::unique_ptr<Handle> handle_;
    mutable std::mutex guard_;
    std::set<std::int64_t> mine_;
};

}  // namespace servicebook::detail
