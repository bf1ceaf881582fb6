// SPDX-License-Identifier: Apache-2.0
#include "cellgate/adapter_advice.hpp"

#include "port_system.hpp"

namespace cellgate {
namespace {

constexpr std::uint16_t FTDI_VENDOR = 0x0403;
constexpr std::uint16_t SILICON_LABS_VENDOR = 0x10c4;
constexpr std::uint16_t WCH_VENDOR = 0x1a86;
// A timer at or below this costs an exchange little beside its line time.
constexpr int FAST_ENOUGH_MS = 2;

}  // namespace

AdapterChip adapter_chip(const data::PortDetails& port)
{
    if (!port.vendor_id)
        return AdapterChip::None;
    switch (*port.vendor_id) {
    case FTDI_VENDOR: return AdapterChip::Ftdi;
    case SILICON_LABS_VENDOR: return AdapterChip::Cp210x;
    case WCH_VENDOR: return AdapterChip::Ch340;
    default: return AdapterChip::None;
    }
}

std::string chip_name(AdapterChip chip)
{
    switch (chip) {
    case AdapterChip::Ftdi: return "FTDI";
    case AdapterChip::Cp210x: return "CP210x";
    case AdapterChip::Ch340: return "CH340";
    case AdapterChip::None: break;
    }
    return {};
}

std::string latency_advice(const data::PortDetails& port, const std::string& sysfs)
{
    if (adapter_chip(port) != AdapterChip::Ftdi)
        return {};
    const auto timer = ftdi_latency_timer_ms(port.name, sysfs);
    if (!timer || *timer <= FAST_ENOUGH_MS)
        return {};
    const std::string ms = std::to_string(*timer) + " ms";
    return "FTDI latency timer " + ms + ": each answer may wait " + ms + "; " +
           detail::ftdi_latency_remedy(port.name, sysfs);
}

}  // namespace cellgate
