// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>

namespace cellgate {

// The FTDI driver's LatencyTimer for the COM port `port` ("COM3"), from the
// device's parameters under the driver's FTDIBUS key. Opened for reading
// only: the registry is the driver's, and its setting the technician's.
std::optional<int> registry_ftdi_latency_timer_ms(const std::string& port);

}  // namespace cellgate
