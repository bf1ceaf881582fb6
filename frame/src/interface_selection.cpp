// SPDX-License-Identifier: Apache-2.0
#include "frame/interface_selection.hpp"

#include <mutex>

#include <QDir>
#include <QtGlobal>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QStandardPaths>

namespace data {

InterfaceSelection::InterfaceSelection() : interface_list(available_ports()) {}

void InterfaceSelection::refresh()
{
    interface_list = available_ports();
}

void InterfaceSelection::update_interface(std::string_view text)
{
    interface_changed = text != current_;
    current_ = text;
}

std::vector<PortDetails> describe_ports()
{
    // Qt's look at the ports goes through udev, whose shared state is not
    // made for two threads at once; a window looks from a thread of its own
    // while "R" looks from the UI thread.
    static std::mutex looking;
    const std::lock_guard lock(looking);
    std::vector<PortDetails> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortDetails port;
        // On Windows the name (COM3) is what a technician knows and what
        // QSerialPort opens; elsewhere the device path is unambiguous.
#ifdef Q_OS_WIN
        port.name = info.portName().toStdString();
#else
        port.name = info.systemLocation().toStdString();
#endif
        port.description = info.description().toStdString();
        port.manufacturer = info.manufacturer().toStdString();
        port.serial_number = info.serialNumber().toStdString();
        if (info.hasVendorIdentifier())
            port.vendor_id = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            port.product_id = info.productIdentifier();
        ports.push_back(std::move(port));
    }

    const QDir simulated(QString::fromStdString(simulated_ports_folder()));
    const QFileInfoList links =
        simulated.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        // exists() follows the link: a simulator that ended without removing
        // its link leaves a dangling one, which is no port.
        if (link.isSymLink() && link.exists()) {
            PortDetails port;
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
    for (PortDetails& port : describe_ports())
        names.push_back(std::move(port.name));
    return names;
}

namespace {

QtMessageHandler previous_handler = nullptr;

// Where the user has no runtime directory (a root shell, a CI machine), Qt
// picks one under /tmp and warns about it on every look-up; the fallback is
// what the tool wants, so the warning is kept from the technician.
void drop_runtime_dir_warning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("QStandardPaths:")))
        return;
    if (previous_handler)
        previous_handler(type, context, message);
}

std::string find_simulated_ports_folder()
{
    previous_handler = qInstallMessageHandler(drop_runtime_dir_warning);
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    qInstallMessageHandler(previous_handler);
    return QDir(runtime).filePath(QStringLiteral("vx7k-ports")).toStdString();
}

}  // namespace

std::string simulated_ports_folder()
{
    static const std::string folder = find_simulated_ports_folder();
    return folder;
}

}  // namespace data
