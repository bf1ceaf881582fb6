// SPDX-License-Identifier: Apache-2.0
#include "cellgate/ports.hpp"

#include <algorithm>
#include <mutex>

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QString>

#include "port_system.hpp"

namespace cellgate {

std::vector<data::PortDetails> describe_ports()
{
    // Qt's look at the ports goes through udev, whose shared state is not
    // made for two threads at once; a window looks from a thread of its own
    // while "R" looks from the UI thread.
    static std::mutex looking;
    const std::lock_guard lock(looking);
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
    std::stable_sort(ports.begin(), ports.end(), [](const data::PortDetails& a, const data::PortDetails& b) {
        return data::port_comes_before(a.name, b.name);
    });

    const QDir simulated(QString::fromStdString(data::simulated_ports_folder()));
    const QFileInfoList links =
        simulated.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        // exists() follows the link: a simulator that ended without removing
        // its link leaves a dangling one, which is no port.
        if (link.isSymLink() && link.exists()) {
            data::PortDetails port;
            port.name = link.absoluteFilePath().toStdString();
            port.description = "simulated VX7K console";
            port.simulated = true;
            ports.push_back(std::move(port));
        }
    }
    return ports;
}

std::vector<std::string> available_ports()
{
    std::vector<std::string> names;
    for (data::PortDetails& port : describe_ports())
        names.push_back(std::move(port.name));
    return names;
}

}  // namespace cellgate
