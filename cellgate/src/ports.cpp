// SPDX-License-Identifier: Apache-2.0
#include "cellgate/ports.hpp"

#include <utility>

#include <QSerialPortInfo>

#include "port_system.hpp"

namespace cellgate {
namespace {

std::vector<data::PortDetails> machine_ports()
{
    std::vector<data::PortDetails> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        data::PortDetails port;
        port.name = detail::listed_port_name(info.portName().toStdString(), info.systemLocation().toStdString());
        port.description = info.description().toStdString();
        port.manufacturer = info.manufacturer().toStdString();
        port.serial_number = info.serialNumber().toStdString();
        if (info.hasVendorIdentifier())
            port.vendor_id = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            port.product_id = info.productIdentifier();
        ports.push_back(std::move(port));
    }
    return ports;
}

}  // namespace

std::vector<data::PortDetails> describe_ports()
{
    return data::describe_ports(machine_ports);
}

std::vector<std::string> available_ports()
{
    std::vector<std::string> names;
    for (data::PortDetails& port : describe_ports())
        names.push_back(std::move(port.name));
    return names;
}

}  // namespace cellgate
