// SPDX-License-Identifier: Apache-2.0
#include "frame/interface_selection.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>
#include <QStandardPaths>

namespace data {

InterfaceSelection::InterfaceSelection(PortLister list_ports)
    : interface_list(list_ports()), list_ports_(std::move(list_ports))
{
}

void InterfaceSelection::refresh()
{
    interface_list = list_ports_();
}

void InterfaceSelection::update_interface(std::string_view text)
{
    interface_changed = text != current_;
    current_ = text;
}

std::vector<PortDetails> describe_ports(const MachinePorts& machine_ports)
{
    // A window looks from a thread of its own while "R" looks from the UI
    // thread.
    static std::mutex looking;
    const std::lock_guard lock(looking);
    std::vector<PortDetails> ports = machine_ports();
    std::stable_sort(ports.begin(), ports.end(),
                     [](const PortDetails& a, const PortDetails& b) { return port_comes_before(a.name, b.name); });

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

std::string windows_port_name(std::string_view given)
{
    std::string_view name = given;
    for (const std::string_view device_namespace : {"\\\\.\\", "\\\\?\\", "//./", "//?/"}) {
        if (name.starts_with(device_namespace)) {
            name.remove_prefix(device_namespace.size());
            break;
        }
    }
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const bool com = name.size() > 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
                     (name[2] == 'M' || name[2] == 'm') && std::all_of(name.begin() + 3, name.end(), digit);
    return com ? "COM" + std::string(name.substr(3)) : std::string(given);
}

bool port_comes_before(std::string_view a, std::string_view b)
{
    const auto split = [](std::string_view name) {
        std::size_t start = name.size();
        while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9')
            --start;
        return std::pair(name.substr(0, start), name.substr(start));
    };
    const auto [a_stem, a_number] = split(a);
    const auto [b_stem, b_number] = split(b);
    if (a_stem != b_stem || a_number.empty() || b_number.empty())
        return a < b;
    // Compared as digits, so that no number is too long: fewer digits (past
    // any leading zeros) is the smaller number.
    const auto significant = [](std::string_view digits) {
        const std::size_t first = digits.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view() : digits.substr(first);
    };
    const std::string_view a_digits = significant(a_number);
    const std::string_view b_digits = significant(b_number);
    if (a_digits.size() != b_digits.size())
        return a_digits.size() < b_digits.size();
    if (a_digits != b_digits)
        return a_digits < b_digits;
    return a < b;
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
