// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a port takes that differs between systems, beside the line itself:
// one file per system (port_system_*.cpp), which CMake chooses with that
// system's line. Each file also defines port_name (ports.hpp) and
// ftdi_latency_timer_ms (adapter_advice.hpp).
namespace cellgate::detail {

// The name a port that Qt lists is opened by, from Qt's portName() ("COM3",
// "ttyUSB0") and systemLocation() ("\\.\COM3", "/dev/ttyUSB0").
std::string listed_port_name(std::string_view name, std::string_view system_location);

// Whether the character device at `path` is the line of a USB serial
// adapter, as the system's device tree under `sysfs` tells.
bool is_usb_serial(const std::string& sysfs, const std::string& path);

// Asks the driver of the open line `handle` for low latency: empty when it
// agreed, else why not.
std::string request_low_latency(std::intptr_t handle);

// How a technician brings the latency timer of the FTDI adapter on `port`
// down to 1 ms on this system: the advice's last clause.
std::string ftdi_latency_remedy(const std::string& port, const std::string& sysfs);

// For a device at `path` that the user may not open: what to do, beginning
// ". " to follow the reason; empty where the system has nothing to say. The
// POSIX line's only.
std::string permission_remedy(const std::string& path);

}  // namespace cellgate::detail
