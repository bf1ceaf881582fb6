// SPDX-License-Identifier: Apache-2.0
// A port on Linux: a device path, sysfs for the adapter behind it, and the
// serial driver's own low-latency flag.
#include "port_system.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include <grp.h>
#include <linux/serial.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cellgate/adapter_advice.hpp"
#include "cellgate/ports.hpp"
#include "sysfs_tty.hpp"

namespace cellgate {

// A device path's case matters: the name stays as given.
std::string port_name(std::string_view given)
{
    return std::string(given);
}

std::optional<int> ftdi_latency_timer_ms(const std::string& port, const std::string& sysfs)
{
    const auto line = sysfs_usb_serial(sysfs, port);
    if (!line || line->driver != "ftdi_sio")
        return std::nullopt;
    return sysfs_latency_timer_ms(*line);
}

namespace detail {

// The device path is unambiguous; the bare name is not.
std::string listed_port_name(std::string_view, std::string_view system_location)
{
    return std::string(system_location);
}

bool is_usb_serial(const std::string& sysfs, const std::string& path)
{
    return sysfs_usb_serial(sysfs, path).has_value();
}

// ASYNC_LOW_LATENCY is one of the flags a user may set without root;
// ftdi_sio turns it into a 1 ms latency timer.
std::string request_low_latency(std::intptr_t handle)
{
    const int fd = static_cast<int>(handle);
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return std::system_category().message(errno);
    if (serial.flags & ASYNC_LOW_LATENCY)
        return {};
    serial.flags |= ASYNC_LOW_LATENCY;
    if (::ioctl(fd, TIOCSSERIAL, &serial) != 0)
        return std::system_category().message(errno);
    return {};
}

std::string ftdi_latency_remedy(const std::string& port, const std::string& sysfs)
{
    // The bus's own name for the port is the one a technician finds.
    const auto line = sysfs_usb_serial(sysfs, port);
    const std::string file = sysfs + "/bus/usb-serial/devices/" +
                             (line ? std::filesystem::path(line->folder).filename().string() : "ttyUSB0") +
                             "/latency_timer";
    return "this tool asks for 1 ms when it opens the port, and for every program: echo 1 | sudo tee " + file;
}

// Debian, like most distributions, gives serial lines to the group dialout;
// a device whose own group may read and write it names that group instead.
// Reentrant look-ups: ports open on several threads at once.
std::string permission_remedy(const std::string& path)
{
    std::string group = "dialout";
    struct stat status {};
    constexpr mode_t group_rw = S_IRGRP | S_IWGRP;
    std::vector<char> buffer(16384);
    if (::stat(path.c_str(), &status) == 0 && (status.st_mode & group_rw) == group_rw) {
        struct group entry {};
        struct group* found = nullptr;
        if (::getgrgid_r(status.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
            group = found->gr_name;
    }
    std::string user = "$USER";
    struct passwd account {};
    struct passwd* me = nullptr;
    if (::getpwuid_r(::geteuid(), &account, buffer.data(), buffer.size(), &me) == 0 && me)
        user = me->pw_name;
    return ". To use it, add the user " + user + " to the " + group + " group (sudo usermod -aG " + group +
           " " + user + ") and log in again";
}

}  // namespace detail
}  // namespace cellgate
