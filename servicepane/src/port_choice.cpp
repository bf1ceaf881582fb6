// SPDX-License-Identifier: Apache-2.0
// Which ports the chooser lists and which one it starts with: the list
// follows the ports as they come and go, keeps a port the technician named,
// and keeps a port that went away while the values read on it are shown,
// marked as no longer current, rather than wiping them.
#include "port_choice.hpp"

#include <algorithm>
#include <utility>

#include <QComboBox>
#include <QSettings>

#include "frame/interface_selection.hpp"
#include "port_watch.hpp"
#include "widgets.hpp"

namespace servicepane {

namespace {

const QString LAST_PORT_KEY = QStringLiteral("last_port");

bool listed(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

PortChoice::PortChoice(data::InterfaceSelection& interfaces, QComboBox& chooser, bool remember, Window window)
    : interfaces_(interfaces), chooser_(chooser), remember_(remember), window_(std::move(window))
{
}

PortChoice::~PortChoice() = default;

void PortChoice::start(const std::string& named, std::shared_ptr<identpane::UiHandoff> handoff,
                       std::chrono::milliseconds interval)
{
    present_ports_ = interfaces_.interface_list;
    restore_network_ports();
    choose_at_start(named);

    ports_found(scan_ports());
    watch_ = std::make_unique<PortWatch>(std::move(handoff), interval,
                                         [this](const std::vector<PortEntry>& ports) { ports_found(ports); });
}

void PortChoice::stop_watching()
{
    watch_.reset();  // the list it may have been handing over was dropped
}

void PortChoice::renewed()
{
    present_ports_ = interfaces_.interface_list;
    update_list();
}

void PortChoice::ports_found(const std::vector<PortEntry>& ports)
{
    present_ports_.clear();
    for (const PortEntry& port : ports) {
        present_ports_.push_back(port.name);
        descriptions_[port.name] = port.description;
    }
    // The port in use never changes under a worker.
    if (window_.list_may_change())
        update_list();
}

void PortChoice::update_list()
{
    std::string kept;
    if (const std::string shown = window_.shown_port();
        !shown.empty() && !listed(present_ports_, shown) && !listed(extra_ports_, shown)) {
        window_.shown_port_gone();
        kept = shown;
        descriptions_[kept] = QStringLiteral("no longer present");
    }
    interfaces_.interface_list = merged_port_list(present_ports_, extra_ports_, kept);
}

void PortChoice::choose_at_start(const std::string& port)
{
    std::string chosen = port;
    if (!chosen.empty()) {
        if (!listed(interfaces_.interface_list, chosen)) {
            extra_ports_.push_back(chosen);
            descriptions_[chosen] = QStringLiteral("named on the command line");
            update_list();
        }
    } else if (remember_) {
        chosen = QSettings().value(LAST_PORT_KEY).toString().toStdString();
        if (!listed(interfaces_.interface_list, chosen))
            return;
    }
    if (chosen.empty())
        return;
    // The identification window's next refresh shows the renewed list and
    // keeps this choice in it.
    const QString name = QString::fromStdString(chosen);
    if (chooser_.findText(name) < 0)
        chooser_.addItem(name);
    chooser_.setCurrentIndex(chooser_.findText(name));
}

void PortChoice::remember(const std::string& port)
{
    if (remember_ && !port.empty())
        QSettings().setValue(LAST_PORT_KEY, QString::fromStdString(port));
}

QString PortChoice::description_of(const std::string& port) const
{
    const auto description = descriptions_.find(port);
    return description != descriptions_.end() ? description->second : QString();
}

QString PortChoice::description() const
{
    return description_of(chooser_.currentText().toStdString());
}

QString PortChoice::about() const
{
    const QString port = chooser_.currentText();
    const QString about_port = description();
    return widgets::plain_tooltip(about_port.isEmpty() ? port : port + QStringLiteral("\n") + about_port);
}

}  // namespace servicepane
