// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/frame_export.h"

namespace data {

// The serial ports to choose from and the current choice. Used on the UI
// thread only.
class FRAME_EXPORT InterfaceSelection {
public:
    // The machine's ports as the system lists them (cellgate::available_ports).
    using PortLister = std::function<std::vector<std::string>()>;

    // Starts with the ports `list_ports` gives now, and asks it again at
    // each refresh.
    explicit InterfaceSelection(PortLister list_ports);

    // Port names, the machine's serial ports first, then the simulated ones.
    std::vector<std::string> interface_list;

    // True after update_interface recorded a text that differs from the one
    // recorded before it. The record starts with the empty text, so a first
    // choice of a port counts as a change.
    bool interface_changed = false;

    // True disables the identify button. Nothing here sets it.
    bool lock_identify = false;

    // Renews interface_list from the lister.
    void refresh();

    // Records the chooser's current text (empty when nothing is chosen).
    void update_interface(std::string_view text);

    const std::string& current_interface() const { return current_; }

private:
    PortLister list_ports_;
    std::string current_;
};

// What the system knows of one port, beside the name to open it by. Any of
// it may be unknown (empty): a pseudo-terminal has none of it.
struct PortDetails {
    std::string name;  // COM3, /dev/ttyUSB0, or a simulated port's link
    std::string description;
    std::string manufacturer;
    std::string serial_number;
    std::optional<std::uint16_t> vendor_id;
    std::optional<std::uint16_t> product_id;
    bool simulated = false;
};

// The machine's serial ports as the system lists them, each named as it is
// opened, in any order (cellgate's listing).
using MachinePorts = std::function<std::vector<PortDetails>()>;

// The ports of `machine_ports`, in port_comes_before's order, and then every
// live simulated port: a symlink in simulated_ports_folder() whose target
// exists. A stale link is skipped. Any thread; one look at a time, since the
// system's look at its ports (udev's) is not made for two threads at once.
FRAME_EXPORT std::vector<PortDetails> describe_ports(const MachinePorts& machine_ports);

// The one name Windows gives a COM port (COM12 also for com12 and \\.\COM12,
// the form CreateFile takes), on every system; any other name as given.
FRAME_EXPORT std::string windows_port_name(std::string_view given);

// The order of a port list: names that differ only in their closing number
// by that number (COM5 before COM12, ttyUSB2 before ttyUSB10), the rest as
// text.
FRAME_EXPORT bool port_comes_before(std::string_view a, std::string_view b);

// Where simulated consoles register their pseudo-terminals: the folder
// "vx7k-ports" in the user's runtime directory. Pseudo-terminals are never
// listed among the machine's serial ports, so this is how they are found.
FRAME_EXPORT std::string simulated_ports_folder();

}  // namespace data
