// SPDX-License-Identifier: Apache-2.0
#include "terminal.hpp"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "frame/interface_selection.hpp"

namespace vx7ksim {

namespace {

// Numbers this process's links, so that two terminals never share a name: process 412 makes
// VX7K-sim-412-0, then VX7K-sim-412-1. Atomic, so terminals may register from several threads.
std::atomic<int> link_counter{0};

[[noreturn]] void throw_errno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void set_flags(int fd, bool nonblocking)
{
    // A program started by exec must not inherit the descriptor: its copy would keep the line open
    // after hang_up().
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) < 0)
        throw_errno("fcntl(FD_CLOEXEC)");
    if (nonblocking) {
        // F_SETFL replaces the status flags as a whole, so the current ones are read first and
        // kept.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
            throw_errno("fcntl(O_NONBLOCK)");
    }
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept
{
    // On self-assignment, close() would drop the very descriptor that is to be kept.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void Fd::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // With -1 stored, a second close does nothing; the destructor cannot close a number the system
    // has since given to another file.
    fd_ = -1;
}

Terminal::Terminal()
{
    master_ = Fd(::posix_openpt(O_RDWR | O_NOCTTY));
    if (!master_)
        throw_errno("posix_openpt");
    set_flags(master_.get(), true);
    // The slave end can be opened only after grantpt and unlockpt, so both come before the open
    // below.
    if (::grantpt(master_.get()) < 0)
        throw_errno("grantpt");
    if (::unlockpt(master_.get()) < 0)
        throw_errno("unlockpt");
    {
        // ptsname uses a static buffer.
        static std::mutex ptsname_mutex;
        const std::lock_guard lock(ptsname_mutex);
        const char* name = ::ptsname(master_.get());
        if (!name)
            throw_errno("ptsname");
        // Copied under the lock, before another call can overwrite the buffer.
        path_ = name;
    }
    slave_ = Fd(::open(path_.c_str(), O_RDWR | O_NOCTTY));
    if (!slave_)
        throw_errno("open " + path_);
    set_flags(slave_.get(), false);
    termios tio{};
    if (::tcgetattr(slave_.get(), &tio) < 0)
        throw_errno("tcgetattr " + path_);
    // Raw: no echo of the answers back to the console, no CR/LF translation.
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(slave_.get(), TCSANOW, &tio) < 0)
        throw_errno("tcsetattr " + path_);

    int pipe_fds[2];
    if (::pipe(pipe_fds) < 0)
        throw_errno("pipe");
    // Each end gets its owner before set_flags can throw; members already built are destroyed even
    // when the constructor fails.
    wake_read_ = Fd(pipe_fds[0]);
    wake_write_ = Fd(pipe_fds[1]);
    set_flags(wake_read_.get(), true);
    set_flags(wake_write_.get(), true);
}

Terminal::~Terminal()
{
    if (!link_.empty())
        ::unlink(link_.c_str());
}

void Terminal::register_link()
{
    namespace fs = std::filesystem;
    const fs::path folder = data::simulated_ports_folder();
    std::error_code ec;
    // Only a folder made here is narrowed to its owner; an existing one keeps its permissions.
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec)
            throw std::system_error(ec, "create " + folder.string());
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    const fs::path name = folder / ("VX7K-sim-" + std::to_string(::getpid()) + "-" +
                                    std::to_string(link_counter.fetch_add(1)));
    // A link of this name can only be left over from an earlier process that
    // had the same id, so it is stale.
    ::unlink(name.c_str());
    if (::symlink(path_.c_str(), name.c_str()) < 0)
        throw_errno("symlink " + name.string());
    // Set only once the link exists, so the destructor never unlinks a name that was not made.
    link_ = name.string();
}

// Nothing in this class drains the pipe, so woken() stays readable until the waiter reads the
// byte.
void Terminal::wake()
{
    const char byte = 1;
    // The pipe is non-blocking and one byte is enough: a full pipe already
    // wakes the reader.
    [[maybe_unused]] const ssize_t ignored = ::write(wake_write_.get(), &byte, 1);
}

// Afterwards master() and slave() give -1, while the link stays until destruction.
void Terminal::hang_up()
{
    master_.close();
    slave_.close();
}

}  // namespace vx7ksim
