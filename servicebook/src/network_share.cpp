// SPDX-License-Identifier: Apache-2.0
#include "servicebook/network_share.hpp"

#include <filesystem>
#include <system_error>

#include "frame/utf8_path.hpp"

#ifdef _WIN32
#include <windows.h>
#elif defined(__linux__)
#include <sys/vfs.h>
#endif

namespace servicebook {

namespace {

const std::string ADVICE =
    ", where SQLite can lose or corrupt the history: keep the file on this PC's own disk, and share one history "
    "between PCs through PostgreSQL (postgresql://user@host/database)";

bool separator(char c)
{
    return c == '\\' || c == '/';
}

bool letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool starts_with_folded(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        const char folded = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c == '/' ? '\\' : c;
        if (folded != prefix[i])
            return false;
    }
    return true;
}

// Linux's magic numbers of the network file systems (linux/magic.h).
constexpr std::uint32_t NFS_SUPER_MAGIC = 0x6969;
constexpr std::uint32_t SMB_SUPER_MAGIC = 0x517b;
constexpr std::uint32_t CIFS_MAGIC_NUMBER = 0xff534d42;
constexpr std::uint32_t SMB2_MAGIC_NUMBER = 0xfe534d42;

#ifdef __linux__
// `folder`, or the nearest folder above it that exists: a store's folder
// is made only once it is known to be allowed.
std::filesystem::path existing(std::filesystem::path folder)
{
    std::error_code error;
    while (!std::filesystem::exists(folder, error) && folder.has_parent_path() && folder.parent_path() != folder)
        folder = folder.parent_path();
    return folder;
}
#endif

}  // namespace

std::optional<std::string> windows_share_refusal(std::string_view path,
                                                 const std::function<bool(char)>& drive_is_remote)
{
    // The device namespace forms (\\?\C:\..., \\.\C:\...) stand for the path after them.
    if (starts_with_folded(path, "\\\\?\\UNC\\"))
        return "is on a network share" + ADVICE;
    if (starts_with_folded(path, "\\\\?\\") || starts_with_folded(path, "\\\\.\\"))
        path.remove_prefix(4);
    else if (path.size() >= 2 && separator(path[0]) && separator(path[1]))
        return "is on a network share" + ADVICE;
    if (path.size() >= 2 && letter(path[0]) && path[1] == ':' && drive_is_remote(path[0]))
        return "is on a network drive (" + std::string(path.substr(0, 2)) + ")" + ADVICE;
    return std::nullopt;
}

std::optional<std::string> file_system_refusal(std::int64_t type)
{
    switch (static_cast<std::uint32_t>(type)) {
    case NFS_SUPER_MAGIC: return "is on a network file system (NFS)" + ADVICE;
    case SMB_SUPER_MAGIC:
    case CIFS_MAGIC_NUMBER:
    case SMB2_MAGIC_NUMBER: return "is on a network file system (SMB)" + ADVICE;
    default: return std::nullopt;
    }
}

std::optional<std::string> network_share_refusal(const std::string& folder)
{
#ifdef _WIN32
    return windows_share_refusal(folder, [](char drive) {
        const wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', L'\0'};
        return GetDriveTypeW(root) == DRIVE_REMOTE;
    });
#elif defined(__linux__)
    struct statfs system {};
    if (::statfs(existing(frame::path_from_utf8(folder)).c_str(), &system) != 0)
        return std::nullopt;  // the folder's own failure follows, in its own words
    return file_system_refusal(static_cast<std::int64_t>(system.f_type));
#else
    (void)folder;
    return std::nullopt;
#endif
}

}  // namespace servicebook
