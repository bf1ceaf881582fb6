// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "cellgate/cellgate_export.h"

namespace cellgate {

// How an opening port asks the driver of a USB serial adapter to pass what
// it receives on at once. An FTDI chip otherwise holds every console answer,
// all shorter than its 62-byte packet, until its latency timer runs out
// (16 ms by default), and each exchange waits for it. A pseudo-terminal
// carries no such request, so tests and benchmarks hand init_serial their
// own LowLatency to see the request made, or to serve it in a simulated
// adapter.
class CELLGATE_EXPORT LowLatency {
public:
    virtual ~LowLatency();

    // Whether the character device at `path` (links followed) is the line
    // of a USB serial adapter.
    virtual bool is_usb_serial(const std::string& path) const = 0;

    // Asks the driver of the open line `handle` (its descriptor) for low
    // latency. Empty when it agreed, else why not.
    virtual std::string request(std::intptr_t handle) = 0;

    // Tells that the driver of `port` refused, and why. A refusal is no
    // error: the port works, only slower.
    virtual void refused(const std::string& port, const std::string& why) = 0;
};

// The system's own: on Linux, a device whose sysfs entry lies on the
// usb-serial bus (ftdi_sio, cp210x, ch341 and the like) gets ASYNC_LOW_LATENCY
// through TIOCGSERIAL and TIOCSSERIAL, one of the flags a user may set
// without root; ftdi_sio turns it into a 1 ms latency timer. Elsewhere no
// device counts as one: on Windows only the driver's own setting changes
// the timer. The first refusal is told on standard error, the rest not.
class CELLGATE_EXPORT SystemLowLatency : public LowLatency {
public:
    // `sysfs`: where the system describes its devices.
    explicit SystemLowLatency(std::string sysfs = "/sys");

    bool is_usb_serial(const std::string& path) const override;
    std::string request(std::intptr_t handle) override;
    void refused(const std::string& port, const std::string& why) override;

private:
    std::string sysfs_;
    std::atomic<bool> told_{false};
};

// The one every init_serial(tty) uses. Any thread.
CELLGATE_EXPORT LowLatency& system_low_latency();

}  // namespace cellgate
