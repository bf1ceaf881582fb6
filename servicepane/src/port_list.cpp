#include "port_list.hpp"

#include <algorithm>
#include <map>

#include <QFileInfo>
#include <QSerialPortInfo>
#include <QStringList>

#include "frame/interface_selection.hpp"

namespace servicepane {

namespace {

QString describe(const QSerialPortInfo& info)
{
    QStringList parts;
    for (const QString& part : {info.description(), info.manufacturer()}) {
        if (!part.isEmpty() && !parts.contains(part))
            parts << part;
    }
    if (!info.serialNumber().isEmpty())
        parts << QStringLiteral("serial number ") + info.serialNumber();
    return parts.isEmpty() ? QStringLiteral("serial port") : parts.join(QStringLiteral(", "));
}

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::vector<PortEntry> scan_ports()
{
    std::map<std::string, QString> described;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString text = describe(info);
        described[info.portName().toStdString()] = text;
        described[info.systemLocation().toStdString()] = text;
    }
    std::vector<PortEntry> ports;
    for (std::string& name : data::available_ports()) {
        QString description;
        if (const auto found = described.find(name); found != described.end())
            description = found->second;
        else
            description = QStringLiteral("simulated VX7K pack on ") +
                          QFileInfo(QString::fromStdString(name)).symLinkTarget();
        ports.push_back({std::move(name), description});
    }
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
