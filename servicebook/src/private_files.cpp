// SPDX-License-Identifier: Apache-2.0
#include "private_files.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "frame/utf8_path.hpp"

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace servicebook::detail {

namespace {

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

}  // namespace servicebook::detail
