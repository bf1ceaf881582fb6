// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <utility>

namespace vx7ksim {

// Owns one descriptor; closing it is the only way it goes away.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    ~Fd() { close(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void close();

private:
    int fd_ = -1;
};

// The console's pseudo-terminal, raw at 115200 bit/s, and a pipe that wakes
// whoever waits on it. The console reads and writes the master end; the
// slave end, the client's, stays open for the terminal's life, so that a
// client closing its end hangs nothing up.
class Terminal {
public:
    // Throws std::system_error when the terminal or the pipe cannot be
    // made; nothing is left open then.
    Terminal();
    // Removes the link, if one was made.
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Links the terminal into the simulated-ports folder, under a name of
    // this process's; throws std::system_error when it cannot.
    void register_link();

    const std::string& path() const { return path_; }
    const std::string& link() const { return link_; }
    int master() const { return master_.get(); }
    int slave() const { return slave_.get(); }
    // Readable once wake() has been called.
    int woken() const { return wake_read_.get(); }
    // Any thread; never blocks.
    void wake();
    // Closes both ends, as a pulled cable looks to the client: its next
    // read or poll reports the hang-up.
    void hang_up();

private:
    Fd master_;
    Fd slave_;
    Fd wake_read_;
    Fd wake_write_;
    std::string path_;
    std::string link_;
};

}  // namespace vx7ksim
