// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>

#include "cellgate/cellgate_export.h"
#include "frame/interface_selection.hpp"

namespace cellgate {

// The USB serial chips a technician's adapter carries, told apart by their
// USB vendor.
enum class AdapterChip { None, Ftdi, Cp210x, Ch340 };

CELLGATE_EXPORT AdapterChip adapter_chip(const data::PortDetails& port);

// "FTDI", "CP210x", "CH340"; empty for None.
CELLGATE_EXPORT std::string chip_name(AdapterChip chip);

// The latency timer the FTDI driver holds for `port`, in milliseconds, read
// and never written: on Linux the port's latency_timer under `sysfs`, on
// Windows the driver's LatencyTimer in the registry. Nothing where the
// system does not tell (another chip, another system, no such port).
CELLGATE_EXPORT std::optional<int> ftdi_latency_timer_ms(const std::string& port, const std::string& sysfs = "/sys");

// For a technician: where the port is an FTDI adapter whose latency timer
// is above 2 ms, the value and the remedy on this system ("FTDI latency
// timer 16 ms: each answer may wait that long; ..."). Empty otherwise.
CELLGATE_EXPORT std::string latency_advice(const data::PortDetails& port, const std::string& sysfs = "/sys");

}  // namespace cellgate
