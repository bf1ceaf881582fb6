// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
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
    // Starts with the ports available now.
    InterfaceSelection();

    // Port names, the machine's serial ports first, then the simulated ones.
    std::vector<std::string> interface_list;

    // True after update_interface recorded a text that differs from the one
    // recorded before it. The record starts with the empty text, so a first
    // choice of a port counts as a change.
    bool interface_changed = false;

    // True disables the identify button. Nothing here sets it.
    bool lock_identify = false;

    // Renews interface_list from the machine.
    void refresh();

    // Records the chooser's current text (empty when nothing is chosen).
    void update_interface(std::string_view text);

    const std::string& current_interface() const { return current_; }

private:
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

// The machine's serial ports, in port_comes_before's order, and then every live simulated port: a symlink in
// simulated_ports_folder() whose target exists. A stale link is skipped.
FRAME_EXPORT std::vector<std::string> available_ports();

// The same ports, in the same order, with what the system knows of each.
// Any thread; one look at a time.
FRAME_EXPORT std::vector<PortDetails> describe_ports();

// The one name of the port given as `given`, which the history, the window
// and vx7k all use: on Windows a COM port's (COM12 also for com12 and
// \\.\COM12, the form CreateFile takes); elsewhere the name as given, since a
// device path's case matters there.
FRAME_EXPORT std::string port_name(std::string_view given);

// port_name's Windows rule, on every system.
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
