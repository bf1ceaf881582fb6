// SPDX-License-Identifier: Apache-2.0
#include "private_files.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace servicebook::detail {

bool make_private_folder(const std::string& folder)
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(folder, error);
    if (error)
        return false;
    if (std::filesystem::is_directory(path, error))
        return true;
    if (path.has_parent_path() && path.parent_path() != path && !make_private_folder(path.parent_path().string()))
        return false;
#ifdef _WIN32
    std::filesystem::create_directory(path, error);
    return !error || std::filesystem::is_directory(path, error);
#else
    // Another program may make it at the same moment.
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
#endif
}

bool make_private_file(const std::string& file)
{
#ifdef _WIN32
    std::error_code error;
    if (std::filesystem::exists(file, error))
        return true;
    return static_cast<bool>(std::ofstream(std::filesystem::path(file), std::ios::app));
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
