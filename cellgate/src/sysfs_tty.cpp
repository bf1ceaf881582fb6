// SPDX-License-Identifier: Apache-2.0
#include "sysfs_tty.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace cellgate {

std::optional<UsbSerialLine> sysfs_usb_serial(const std::string& sysfs, const std::string& path)
{
    namespace fs = std::filesystem;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode))
        return std::nullopt;
    const fs::path device = fs::path(sysfs) / "dev" / "char" /
                            (std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev))) /
                            "device";
    std::error_code ec;
    const fs::path subsystem = fs::read_symlink(device / "subsystem", ec);
    if (ec || subsystem.filename() != "usb-serial")
        return std::nullopt;
    UsbSerialLine line;
    line.driver = fs::read_symlink(device / "driver", ec).filename().string();
    const fs::path folder = fs::canonical(device, ec);
    line.folder = ec ? device.string() : folder.string();
    return line;
}

std::optional<int> sysfs_latency_timer_ms(const UsbSerialLine& line)
{
    std::ifstream file(std::filesystem::path(line.folder) / "latency_timer");
    std::string text;
    if (!(file >> text))
        return std::nullopt;
    int ms = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return ms;
}

}  // namespace cellgate
