// SPDX-License-Identifier: Apache-2.0
#include "port_list.hpp"

#include <algorithm>

#include <QFileInfo>
#include <QStringList>

#include "cellgate/adapter_advice.hpp"
#include "cellgate/ports.hpp"

namespace servicepane {

namespace {

// What the system says of a port, for a tooltip.
QString describe(const data::PortDetails& port)
{
    if (port.simulated)
        return QStringLiteral("simulated VX7K pack on ") + QFileInfo(QString::fromStdString(port.name)).symLinkTarget();
    QStringList parts;
    for (const std::string& text : {port.description, port.manufacturer}) {
        const QString part = QString::fromStdString(text);
        if (!part.isEmpty() && !parts.contains(part))
            parts << part;
    }
    if (!port.serial_number.empty())
        parts << QStringLiteral("serial number ") + QString::fromStdString(port.serial_number);
    const std::string chip = cellgate::chip_name(cellgate::adapter_chip(port));
    if (!chip.empty())
        parts << QString::fromStdString(chip) + QStringLiteral(" adapter");
    QString about = parts.isEmpty() ? QStringLiteral("serial port") : parts.join(QStringLiteral(", "));
    if (const std::string advice = cellgate::latency_advice(port); !advice.empty())
        about += QStringLiteral("\n") + QString::fromStdString(advice);
    return about;
}

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::vector<PortEntry> scan_ports()
{
    std::vector<PortEntry> ports;
    for (const data::PortDetails& port : cellgate::describe_ports())
        ports.push_back({port.name, describe(port)});
    return ports;
}

std::vector<std::string> merged_port_list(const std::vector<std::string>& present,
                                          const std::vector<std::string>& extra, const std::string& kept)
{
    std::vector<std::string> list = present;
    for (const std::string& name : extra) {
        if (!name.empty() && !contains(list, name))
            list.push_back(name);
    }
    if (!kept.empty() && !contains(list, kept))
        list.push_back(kept);
    return list;
}

}  // namespace servicepane
