// SPDX-License-Identifier: Apache-2.0
#include "run_locks.hpp"

#include <filesystem>
#include <map>
#include <system_error>

#include "frame/utf8_path.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace servicebook::detail {

namespace {

// Never emptied: closing a lock file's descriptor would drop every lock the
// process holds on that file, also those taken through a newer descriptor.
std::mutex registry_guard;
std::map<std::filesystem::path, std::shared_ptr<RunLocks>>& registry()
{
    static auto* files = new std::map<std::filesystem::path, std::shared_ptr<RunLocks>>;
    return *files;
}

}  // namespace

#ifdef _WIN32

struct RunLocks::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;

    static std::unique_ptr<Handle> open(const std::filesystem::path& path)
    {
        auto handle = std::make_unique<Handle>();
        handle->file = CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle->file == INVALID_HANDLE_VALUE)
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), frame::utf8_of(path));
        return handle;
    }
    ~Handle() { CloseHandle(file); }

    static OVERLAPPED at(std::int64_t row)
    {
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(row) & 0xffffffffu);
        where.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(row) >> 32);
        return where;
    }
    void lock(std::int64_t row)
    {
        OVERLAPPED where = at(row);
        if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where))
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "run lock");
    }
    void unlock(std::int64_t row)
    {
        OVERLAPPED where = at(row);
        UnlockFileEx(file, 0, 1, 0, &where);
    }
    // Windows locks bar even their own process: a lock that can be had is
    // held by nobody.
    bool locked_by_another(std::int64_t row)
    {
        OVERLAPPED where = at(row);
        if (!LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where))
            return true;
        UnlockFileEx(file, 0, 1, 0, &where);
        return false;
    }
};

#else

struct RunLocks::Handle {
    int fd = -1;

    static std::unique_ptr<Handle> open(const std::filesystem::path& path)
    {
        auto handle = std::make_unique<Handle>();
        handle->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);  // owner-only, as the store
        if (handle->fd < 0)
            throw std::system_error(errno, std::generic_category(), frame::utf8_of(path));
        return handle;
    }
    ~Handle() { ::close(fd); }

    static struct flock at(std::int64_t row, short type)
    {
        struct flock region{};
        region.l_type = type;
        region.l_whence = SEEK_SET;
        region.l_start = static_cast<off_t>(row);
        region.l_len = 1;
        return region;
    }
    void lock(std::int64_t row)
    {
        struct flock region = at(row, F_WRLCK);
        if (::fcntl(fd, F_SETLK, &region) != 0)
            throw std::system_error(errno, std::generic_category(), "run lock");
    }
    void unlock(std::int64_t row)
    {
        struct flock region = at(row, F_UNLCK);
        ::fcntl(fd, F_SETLK, &region);
    }
    // F_GETLK reports a lock of another process that would bar ours; a
    // process never sees its own.
    bool locked_by_another(std::int64_t row)
    {
        struct flock region = at(row, F_WRLCK);
        if (::fcntl(fd, F_GETLK, &region) != 0)
            return true;  // cannot tell: count the run as alive rather than call it interrupted
        return region.l_type != F_UNLCK;
    }
};

#endif

std::shared_ptr<RunLocks> RunLocks::for_database(const std::string& database_path)
{
    std::filesystem::path path = frame::path_from_utf8(database_path);
    path += "-runs";
    std::error_code ignored;
    const std::filesystem::path key = std::filesystem::weakly_canonical(path, ignored);
    const std::lock_guard lock(registry_guard);
    std::shared_ptr<RunLocks>& slot = registry()[key.empty() ? path : key];
    if (!slot)
        slot.reset(new RunLocks(Handle::open(path)));
    return slot;
}

RunLocks::RunLocks(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

RunLocks::~RunLocks() = default;

void RunLocks::hold(std::int64_t row)
{
    const std::lock_guard lock(guard_);
    handle_->lock(row);
    mine_.insert(row);
}

void RunLocks::release(std::int64_t row)
{
    const std::lock_guard lock(guard_);
    if (mine_.erase(row) > 0)
        handle_->unlock(row);
}

bool RunLocks::held(std::int64_t row) const
{
    const std::lock_guard lock(guard_);
    return mine_.count(row) > 0 || handle_->locked_by_another(row);
}

}  // namespace servicebook::detail
