// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "servicepane/servicepane_export.h"

#include <string>
#include <vector>

#include <QString>

namespace servicepane {

struct PortEntry {
    std::string name;     // as the port chooser lists it and the port opens
    QString description;  // what the system says about it, for a tooltip
};

// The ports present now, in cellgate::available_ports order, with descriptions;
// from any thread.
std::vector<PortEntry> scan_ports();

// The port chooser's list: the ports present, then each of `extra` (names
// the technician gave, which the system need not list) and `kept` (a port
// that went away but still holds what the window shows) not among them.
SERVICEPANE_EXPORT std::vector<std::string> merged_port_list(const std::vector<std::string>& present,
                                          const std::vector<std::string>& extra, const std::string& kept);

}  // namespace servicepane
