// SPDX-License-Identifier: Apache-2.0
#include "cellgate/low_latency.hpp"

#include <cstdio>
#include <utility>

#include "port_system.hpp"

namespace cellgate {

LowLatency::~LowLatency() = default;

SystemLowLatency::SystemLowLatency(std::string sysfs) : sysfs_(std::move(sysfs)) {}

bool SystemLowLatency::is_usb_serial(const std::string& path) const
{
    return detail::is_usb_serial(sysfs_, path);
}

std::string SystemLowLatency::request(std::intptr_t handle)
{
    return detail::request_low_latency(handle);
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
