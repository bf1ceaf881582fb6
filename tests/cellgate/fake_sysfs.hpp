// SPDX-License-Identifier: Apache-2.0
#pragma once

// A sysfs tree in a temporary folder that describes one character device as
// the port of a USB serial adapter, the way Linux lays it out: dev/char/M:m/
// device, whose subsystem is the usb-serial bus and whose driver and
// latency_timer say which chip it is.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QTemporaryDir>

namespace cellgate_test {

class FakeSysfs {
public:
    // `device`: a character device (a pseudo-terminal, /dev/null) to be
    // taken for the adapter's port.
    FakeSysfs(const std::string& device, const std::string& driver, std::optional<int> latency_timer_ms)
    {
        namespace fs = std::filesystem;
        struct stat status {};
        ::stat(device.c_str(), &status);
        const fs::path root = dir_.path().toStdString();
        const fs::path bus = root / "bus" / "usb-serial";
        const fs::path port = bus / "devices" / "ttyUSB0";
        fs::create_directories(bus / "drivers" / driver);
        fs::create_directories(port);
        fs::create_symlink(bus, port / "subsystem");
        fs::create_symlink(bus / "drivers" / driver, port / "driver");
        if (latency_timer_ms)
            std::ofstream(port / "latency_timer") << *latency_timer_ms << "\n";
        const fs::path tty = root / "dev" / "char" /
                             (std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev)));
        fs::create_directories(tty);
        fs::create_symlink(port, tty / "device");
    }

    std::string root() const { return dir_.path().toStdString(); }

private:
    QTemporaryDir dir_;
};

}  // namespace cellgate_test
