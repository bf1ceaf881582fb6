// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/stats.hpp"

extern char** environ;

namespace bench {

// One whole process, as a technician's shell would run it.
struct Finished {
    double seconds = 0;   // from spawning it to reaping it
    long peak_rss_kib = 0;  // its peak resident memory
    int status = -1;      // its exit status, -1 when a signal ended it
};

// `argv` as posix_spawn takes it: pointers into the strings, ended by null.
inline std::vector<char*> exec_arguments(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    return args;
}

// Waits for `pid` to end and takes its resource use; `start` is when it
// was spawned.
inline Finished reap(pid_t pid, Clock::time_point start, const std::string& name)
{
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("cannot reap " + name);
    }
    Finished finished;
    finished.seconds = seconds_since(start);
    finished.peak_rss_kib = usage.ru_maxrss;  // kilobytes on Linux
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return finished;
}

// A process started with its standard output on a pipe that this one reads.
struct Piped {
    pid_t pid = -1;
    int out = -1;  // the pipe's reading end, this process's to close
};

// Starts `argv` (argv[0] a path) with no input, its standard output on a
// pipe and its errors thrown away. Throws when it cannot be started.
inline Piped spawn_piped(const std::vector<std::string>& argv)
{
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe");
    std::vector<char*> args = exec_arguments(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    Piped piped;
    const int rc = posix_spawn(&piped.pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    piped.out = out[0];
    return piped;
}

// Runs `argv` (argv[0] a path) to its end, its output thrown away, and
// reaps it with its resource use. Throws when it cannot be started.
//
// The peak memory is the kernel's: a process started from this one counts
// this one's own peak too (the two share the memory map until the exec), so
// a process that measures another's memory must itself stay smaller than it.
inline Finished run_process(const std::vector<std::string>& argv)
{
    std::vector<char*> args = exec_arguments(argv);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const auto start = Clock::now();
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    return reap(pid, start, argv[0]);
}

// The same, failing unless the process ended with status 0: a benchmark of
// a run that failed would time the failure.
inline Finished run_ok(const std::vector<std::string>& argv)
{
    Finished finished = run_process(argv);
    if (finished.status != 0) {
        std::string line;
        for (const std::string& arg : argv)
            line += (line.empty() ? "" : " ") + arg;
        throw std::runtime_error(line + " ended with status " + std::to_string(finished.status));
    }
    return finished;
}

// A program running beside the benchmark, such as vx7k-sim, whose first line
// of output it waits for; stopped with SIGTERM and reaped when it goes.
class Background {
public:
    explicit Background(const std::vector<std::string>& argv)
    {
        const Piped piped = spawn_piped(argv);
        pid_ = piped.pid;
        out_ = piped.out;
        first_line_ = read_line(argv[0]);
    }
    ~Background()
    {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        ::close(out_);
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Its first line of output, without the line end.
    const std::string& first_line() const { return first_line_; }

private:
    std::string read_line(const std::string& name)
    {
        std::string line;
        char c = 0;
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0 || ::read(out_, &c, 1) != 1) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                ::close(out_);
                throw std::runtime_error(name + " printed no first line");
            }
            if (c == '\n')
                return line;
            line += c;
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string first_line_;
};

}  // namespace bench
