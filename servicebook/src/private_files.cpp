// SPDX-License-Identifier: Apache-2.0
#include "private_files.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "frame/utf8_path.hpp"

#ifdef _WIN32
#include <fstream>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace servicebook::detail {

namespace {

// A name beside `path` that no other program picks at the same moment.
std::string name_beside(const std::string& path, const char* what)
{
    static std::atomic<unsigned> made{0};
#ifdef _WIN32
    const unsigned long process = ::GetCurrentProcessId();
#else
    const long process = static_cast<long>(::getpid());
#endif
    return path + "." + what + "." + std::to_string(process) + "." + std::to_string(++made);
}

#ifdef _WIN32
std::wstring wide(const std::string& path)
{
    return frame::path_from_utf8(path).wstring();
}

std::string system_words(DWORD error)
{
    return std::system_category().message(static_cast<int>(error));
}
#else
std::string system_words(int error)
{
    return std::strerror(error);
}
#endif

bool make_private_folder(const std::filesystem::path& folder)
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(folder, error);
    if (error)
        return false;
    if (std::filesystem::is_directory(path, error))
        return true;
    if (path.has_parent_path() && path.parent_path() != path && !make_private_folder(path.parent_path()))
        return false;
#ifdef _WIN32
    std::filesystem::create_directory(path, error);
    return !error || std::filesystem::is_directory(path, error);
#else
    // Another program may make it at the same moment.
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
#endif
}

}  // namespace

bool make_private_folder(const std::string& folder)
{
    return make_private_folder(frame::path_from_utf8(folder));
}

bool make_private_file(const std::string& file)
{
#ifdef _WIN32
    const std::filesystem::path path = frame::path_from_utf8(file);
    std::error_code error;
    if (std::filesystem::exists(path, error))
        return true;
    return static_cast<bool>(std::ofstream(path, std::ios::app));
#else
    struct stat existing {};
    if (::stat(file.c_str(), &existing) == 0)
        return true;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
#endif
}

#ifdef _WIN32

PrivateFile::PrivateFile(const std::string& path, Access access)
{
    const bool append = access == Access::Append;
    // The reparse point itself, never what it points to.
    handle_ = ::CreateFileW(wide(path).c_str(), append ? FILE_APPEND_DATA : GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            append ? OPEN_ALWAYS : OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle_ == INVALID) {
        const DWORD error = ::GetLastError();
        if (!append && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND))
            missing_ = true;
        else
            refused_ = "it cannot be opened (" + system_words(error) + ")";
        return;
    }
    judge();
}

void PrivateFile::judge()
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileType(handle_) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle_, &information))
        refused_ = "it is not a regular file";
    else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        refused_ = "it is a link (a reparse point)";
    else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        refused_ = "it is a folder";
    else if (information.nNumberOfLinks != 1)
        refused_ = "it has " + std::to_string(information.nNumberOfLinks) + " names (a hard link)";
    if (!refused_.empty()) {
        ::CloseHandle(handle_);
        handle_ = INVALID;
        return;
    }
    size_ = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
}

PrivateFile::~PrivateFile()
{
    if (handle_ != INVALID)
        ::CloseHandle(handle_);
}

std::string PrivateFile::read(std::uint64_t limit)
{
    std::string bytes;
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN))
        return bytes;
    char buffer[65536];
    while (bytes.size() < limit) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(sizeof buffer, limit - bytes.size()));
        if (!::ReadFile(handle_, buffer, want, &got, nullptr) || got == 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

bool PrivateFile::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD wrote = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        if (!::WriteFile(handle_, bytes.data(), want, &wrote, nullptr) || wrote == 0)
            return false;
        bytes.remove_prefix(wrote);
    }
    return ::FlushFileBuffers(handle_) != 0;
}

std::string replace_private_file(const std::string& path, std::string_view contents)
{
    const std::string fresh = name_beside(path, "new");
    HANDLE file = ::CreateFileW(wide(fresh).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "a new file cannot be made beside it (" + system_words(::GetLastError()) + ")";
    bool written = true;
    for (std::string_view rest = contents; written && !rest.empty();) {
        DWORD wrote = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 20));
        written = ::WriteFile(file, rest.data(), want, &wrote, nullptr) && wrote > 0;
        rest.remove_prefix(written ? wrote : rest.size());
    }
    written = written && ::FlushFileBuffers(file);
    const DWORD error = written ? 0 : ::GetLastError();
    ::CloseHandle(file);
    if (written && ::MoveFileExW(wide(fresh).c_str(), wide(path).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    const std::string why = system_words(written ? ::GetLastError() : error);
    ::DeleteFileW(wide(fresh).c_str());
    return "it cannot be replaced (" + why + ")";
}

std::string rename_file(const std::string& path, const std::string& new_path)
{
    if (::MoveFileExW(wide(path).c_str(), wide(new_path).c_str(), MOVEFILE_WRITE_THROUGH))
        return {};
    return system_words(::GetLastError());
}

#else

PrivateFile::PrivateFile(const std::string& path, Access access)
{
    // Never waits: a FIFO opened for reading would wait for a writer.
    constexpr int SAFE = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (access == Access::Read) {
        handle_ = ::open(path.c_str(), O_RDONLY | SAFE);
    } else {
        handle_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | SAFE, 0600);
        if (handle_ >= 0)
            ::fchmod(handle_, 0600);  // whatever the umask took away or left
        else if (errno == EEXIST)
            handle_ = ::open(path.c_str(), O_WRONLY | O_APPEND | SAFE);
    }
    if (handle_ < 0) {
        const int error = errno;
        if (error == ENOENT && access == Access::Read)
            missing_ = true;
        else if (error == ELOOP)
            refused_ = "it is a symbolic link";
        else if (error == ENXIO)
            refused_ = "it is not a regular file (a FIFO or a device)";
        else
            refused_ = "it cannot be opened (" + system_words(error) + ")";
        return;
    }
    judge();
}

void PrivateFile::judge()
{
    struct stat status {};
    if (::fstat(handle_, &status) != 0) {
        refused_ = "it cannot be examined (" + system_words(errno) + ")";
    } else if (!S_ISREG(status.st_mode)) {
        refused_ = "it is not a regular file (a FIFO, a device or a folder)";
    } else if (status.st_uid != ::geteuid()) {
        refused_ = "it belongs to another account (uid " + std::to_string(status.st_uid) + ")";
    } else if ((status.st_mode & 07777) != 0600) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        refused_ = std::string("its mode is ") + mode + ", not 0600";
    } else if (status.st_nlink != 1) {
        refused_ = "it has " + std::to_string(status.st_nlink) + " names (a hard link)";
    }
    if (!refused_.empty()) {
        ::close(handle_);
        handle_ = INVALID;
        return;
    }
    size_ = static_cast<std::uint64_t>(status.st_size);
    // A regular file never waits; what is read and written is left as usual.
    ::fcntl(handle_, F_SETFL, ::fcntl(handle_, F_GETFL) & ~O_NONBLOCK);
}

PrivateFile::~PrivateFile()
{
    if (handle_ != INVALID)
        ::close(handle_);
}

std::string PrivateFile::read(std::uint64_t limit)
{
    std::string bytes;
    char buffer[65536];
    for (off_t at = 0; bytes.size() < limit;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit - bytes.size()));
        const ssize_t got = ::pread(handle_, buffer, want, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    return bytes;
}

bool PrivateFile::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(handle_, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return ::fsync(handle_) == 0;
}

std::string replace_private_file(const std::string& path, std::string_view contents)
{
    const std::string fresh = name_beside(path, "new");
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return "a new file cannot be made beside it (" + system_words(errno) + ")";
    ::fchmod(fd, 0600);
    bool written = true;
    for (std::string_view rest = contents; written && !rest.empty();) {
        const ssize_t wrote = ::write(fd, rest.data(), rest.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        written = wrote > 0;
        if (written)
            rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
    written = written && ::fsync(fd) == 0;
    int error = written ? 0 : errno;
    ::close(fd);
    // rename() replaces the name: a link put in its place is replaced, not followed.
    if (written && ::rename(fresh.c_str(), path.c_str()) == 0)
        return {};
    if (written)
        error = errno;
    ::unlink(fresh.c_str());
    return "it cannot be replaced (" + system_words(error) + ")";
}

std::string rename_file(const std::string& path, const std::string& new_path)
{
    // Not over a name that exists: whatever is there stays.
    if (::link(path.c_str(), new_path.c_str()) != 0)
        return system_words(errno);
    ::unlink(path.c_str());
    return {};
}

#endif

}  // namespace servicebook::detail
