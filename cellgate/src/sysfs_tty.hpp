// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>

namespace cellgate {

// The port of a USB serial adapter, as Linux's sysfs describes it.
struct UsbSerialLine {
    std::string driver;  // "ftdi_sio", "cp210x", "ch341", ...
    std::string folder;  // its folder: /sys/bus/usb-serial/devices/ttyUSB0, links followed
};

// The usb-serial port behind the character device at `path` (links
// followed, so a /dev/serial/by-id name finds it too), looked up by its
// device number under `sysfs`/dev/char. Nothing for a pseudo-terminal, a
// built-in port or a USB modem line.
std::optional<UsbSerialLine> sysfs_usb_serial(const std::string& sysfs, const std::string& path);

// What the port's latency_timer reads, in milliseconds: FTDI's drivers have
// one, other chips none. Nothing where it is missing or unreadable.
std::optional<int> sysfs_latency_timer_ms(const UsbSerialLine& line);

}  // namespace cellgate
