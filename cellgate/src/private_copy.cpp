// SPDX-License-Identifier: Apache-2.0
#include "private_copy.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <QDir>
#include <QRandomGenerator>

#include "cellgate/errors.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace cellgate::detail {

namespace {

constexpr std::size_t BUFFER_BYTES = 64 * 1024;

[[noreturn]] void fail(const std::string& what, const std::string& reason)
{
    throw Error("cannot keep a private copy of the pages (" + what + ": " + reason + ")");
}

#ifdef _WIN32
std::string system_reason(DWORD code)
{
    return std::system_category().message(static_cast<int>(code));
}
#else
std::string system_reason(int code)
{
    return std::generic_category().message(code);
}
#endif

}  // namespace

#ifdef _WIN32

PrivateCopy::PrivateCopy()
{
    const QString folder = QDir::toNativeSeparators(QDir::tempPath());
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        const QString name = folder + QStringLiteral("\\vx7k-pages-%1.tmp")
                                          .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        // Shared with no one: no other open, so no delete and no cut either.
        HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(name.utf16()),
                                    GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            handle_ = handle;
            return;
        }
        error = GetLastError();
    }
    fail(folder.toStdString(), system_reason(error));
}

PrivateCopy::~PrivateCopy()
{
    CloseHandle(static_cast<HANDLE>(handle_));
}

void PrivateCopy::write_out(const char* bytes, std::size_t size)
{
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!WriteFile(static_cast<HANDLE>(handle_), bytes, chunk, &written, nullptr))
            fail("write", system_reason(GetLastError()));
        bytes += written;
        size -= written;
    }
}

std::size_t PrivateCopy::read_at(std::uint64_t offset, char* into, std::size_t size) const
{
    // A read at its own offset: cursors on other threads share the handle.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), into, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &read,
                  &at)) {
        const DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF)
            return 0;
        fail("read", system_reason(error));
    }
    return read;
}

#else

PrivateCopy::PrivateCopy()
{
    const std::string folder = QDir::tempPath().toStdString();
    std::string name = folder + "/vx7k-pages-XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0)
        fail(folder, system_reason(errno));
    // Nameless from here on: only this descriptor reaches the pages.
    if (::unlink(name.c_str()) != 0) {
        const int error = errno;
        ::close(fd_);
        fail(name, system_reason(error));
    }
}

PrivateCopy::~PrivateCopy()
{
    ::close(fd_);
}

void PrivateCopy::write_out(const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd_, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail("write", system_reason(errno));
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

std::size_t PrivateCopy::read_at(std::uint64_t offset, char* into, std::size_t size) const
{
    for (;;) {
        // At its own offset: cursors on other threads share the descriptor.
        const ssize_t read = ::pread(fd_, into, size, static_cast<off_t>(offset));
        if (read >= 0)
            return static_cast<std::size_t>(read);
        if (errno != EINTR)
            fail("read", system_reason(errno));
    }
}

#endif

void PrivateCopy::append(std::string_view bytes)
{
    pending_.append(bytes);
    if (pending_.size() >= BUFFER_BYTES) {
        write_out(pending_.data(), pending_.size());
        pending_.clear();
    }
}

void PrivateCopy::flush()
{
    write_out(pending_.data(), pending_.size());
    pending_.clear();
}

}  // namespace cellgate::detail
