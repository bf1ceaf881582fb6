// SPDX-License-Identifier: Apache-2.0
#include "cellgate/low_latency.hpp"

#include <cstdio>
#include <system_error>
#include <utility>

#include "sysfs_tty.hpp"

#ifdef __linux__
#include <cerrno>

#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace cellgate {

LowLatency::~LowLatency() = default;

SystemLowLatency::SystemLowLatency(std::string sysfs) : sysfs_(std::move(sysfs)) {}

bool SystemLowLatency::is_usb_serial(const std::string& path) const
{
    return sysfs_usb_serial(sysfs_, path).has_value();
}

// An empty result means the flag is set; otherwise the text says why it is not.
std::string SystemLowLatency::request(std::intptr_t handle)
{
#ifdef __linux__
    const int fd = static_cast<int>(handle);
    serial_struct serial{};
    // The present settings are read first because the set call takes the whole structure: only the
    // one flag may differ.
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return std::system_category().message(errno);
    if (serial.flags & ASYNC_LOW_LATENCY)
        return {};
    serial.flags |= ASYNC_LOW_LATENCY;
    if (::ioctl(fd, TIOCSSERIAL, &serial) != 0)
        return std::system_category().message(errno);
    return {};
#else
    (void)handle;
    return "the system has no low-latency request";
#endif
}

void SystemLowLatency::refused(const std::string& port, const std::string& why)
{
    // The exchange reads and sets the flag in one step, so only the first refusal is printed, even
    // when threads race; later ones stay silent, for other ports too.
    if (told_.exchange(true))
        return;
    std::fprintf(stderr,
                 "%s: the adapter's driver refused low latency (%s); each answer may wait for the adapter's "
                 "latency timer\n",
                 port.c_str(), why.c_str());
}

LowLatency& system_low_latency()
{
    // Built on the first call and shared by all callers, which makes the single warning hold
    // across them.
    static SystemLowLatency system;
    return system;
}

}  // namespace cellgate
