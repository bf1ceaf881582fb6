// SPDX-License-Identifier: Apache-2.0
// A port on Windows: a COM name, the FTDI driver's registry for the adapter
// behind it, and no low-latency request (only the driver's own setting
// changes the adapter's timer).
#include "port_system.hpp"

#include "cellgate/adapter_advice.hpp"
#include "cellgate/ports.hpp"
#include "frame/interface_selection.hpp"
#include "ftdi_registry.hpp"

namespace cellgate {

std::string port_name(std::string_view given)
{
    return data::windows_port_name(given);
}

std::optional<int> ftdi_latency_timer_ms(const std::string& port, const std::string&)
{
    return registry_ftdi_latency_timer_ms(port);
}

namespace detail {

// The COM name is what a technician knows and what the line opens.
std::string listed_port_name(std::string_view name, std::string_view)
{
    return port_name(name);
}

bool is_usb_serial(const std::string&, const std::string&)
{
    return false;
}

std::string request_low_latency(std::intptr_t)
{
    return "the system has no low-latency request";
}

std::string ftdi_latency_remedy(const std::string&, const std::string&)
{
    return "set Latency Timer to 1 ms in the port's Properties, Port Settings, Advanced";
}

}  // namespace detail
}  // namespace cellgate
