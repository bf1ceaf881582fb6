// SPDX-License-Identifier: Apache-2.0
// Which ports the chooser lists and which one it starts with: the list
// follows the ports as they come and go, keeps a port the technician named,
// and keeps a port that went away while the values read on it are shown,
// marked as no longer current, rather than wiping them.
#include <algorithm>

#include <QComboBox>
#include <QSettings>

#include "port_list.hpp"
#include "servicepane/service_window.hpp"

namespace servicepane {

namespace {

const QString LAST_PORT_KEY = QStringLiteral("last_port");

bool listed(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

void ServiceWindow::ports_found(const std::vector<PortEntry>& ports)
{
    present_ports_.clear();
    for (const PortEntry& port : ports) {
        present_ports_.push_back(port.name);
        port_descriptions_[port.name] = port.description;
    }
    // The port in use never changes under a worker.
    if (!identifying && !working())
        update_port_list();
}

void ServiceWindow::update_port_list()
{
    std::string kept;
    if (battery.connected() && !identified_port_.empty() && !listed(present_ports_, identified_port_) &&
        !listed(extra_ports_, identified_port_)) {
        stale_ = true;
        kept = identified_port_;
        port_descriptions_[kept] = QStringLiteral("no longer present");
    }
    interfaces.interface_list = merged_port_list(present_ports_, extra_ports_, kept);
}

void ServiceWindow::choose_port_at_start(const std::string& port)
{
    std::string chosen = port;
    if (!chosen.empty()) {
        if (!listed(interfaces.interface_list, chosen)) {
            extra_ports_.push_back(chosen);
            port_descriptions_[chosen] = QStringLiteral("named on the command line");
            update_port_list();
        }
    } else if (options_.remember_port) {
        chosen = QSettings().value(LAST_PORT_KEY).toString().toStdString();
        if (!listed(interfaces.interface_list, chosen))
            return;
    }
    if (chosen.empty())
        return;
    // The identification window's next refresh shows the renewed list and
    // keeps this choice in it.
    const QString name = QString::fromStdString(chosen);
    if (dropdown->findText(name) < 0)
        dropdown->addItem(name);
    dropdown->setCurrentIndex(dropdown->findText(name));
}

void ServiceWindow::remember_port(const std::string& port)
{
    if (options_.remember_port && !port.empty())
        QSettings().setValue(LAST_PORT_KEY, QString::fromStdString(port));
}

}  // namespace servicepane
