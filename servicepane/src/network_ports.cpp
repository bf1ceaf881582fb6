// SPDX-License-Identifier: Apache-2.0
// Ports on a serial device server, which no look at the system finds: the
// technician types one in, and the window keeps it in its list, and among
// its settings for the next start, beside the ports it finds.
#include <algorithm>

#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QSettings>
#include <QStringList>

#include "cellgate/network_port.hpp"
#include "message_boxes.hpp"
#include "port_choice.hpp"
#include "tellwire/errors.hpp"

namespace servicepane {

namespace {

const QString NETWORK_PORTS_KEY = QStringLiteral("network_ports");

QString network_description(const std::string& name)
{
    return name.starts_with("rfc2217://") ? QStringLiteral("network port, RFC 2217: the server's line is set here")
                                          : QStringLiteral("network port, raw TCP: the server's line settings hold");
}

}  // namespace

void PortChoice::restore_network_ports()
{
    if (!remember_)
        return;
    for (const QString& name : QSettings().value(NETWORK_PORTS_KEY).toStringList()) {
        const std::string port = name.toStdString();
        try {
            cellgate::check_network_port(port);
        } catch (const tellwire::PortError&) {
            continue;  // a setting edited by hand; the window offers only whole names
        }
        take_network_port(port);
    }
}

void PortChoice::add_network_port()
{
    bool given = false;
    const QString text = QInputDialog::getText(window_.dialog_parent, QStringLiteral("Network Port"),
                                               QStringLiteral("Port on a serial device server, as "
                                                              "rfc2217://HOST:PORT or socket://HOST:PORT:"),
                                               QLineEdit::Normal, QStringLiteral("rfc2217://"), &given)
                             .trimmed();
    if (!given || text.isEmpty() || text == QStringLiteral("rfc2217://"))
        return;
    const std::string port = text.toStdString();
    try {
        cellgate::check_network_port(port);
    } catch (const tellwire::PortError& error) {
        show_error(window_.dialog_parent, QStringLiteral("Network Port"), QString::fromStdString(error.what()));
        return;
    }
    take_network_port(port);
    if (remember_) {
        QStringList kept = QSettings().value(NETWORK_PORTS_KEY).toStringList();
        if (!kept.contains(text))
            kept.append(text);
        QSettings().setValue(NETWORK_PORTS_KEY, kept);
    }
    // Chosen at once; the identification window's next refresh keeps it.
    chooser_.setCurrentIndex(chooser_.findText(text));
}

void PortChoice::take_network_port(const std::string& port)
{
    descriptions_[port] = network_description(port);
    if (std::find(extra_ports_.begin(), extra_ports_.end(), port) == extra_ports_.end())
        extra_ports_.push_back(port);
    update_list();
    const QString name = QString::fromStdString(port);
    if (chooser_.findText(name) < 0)
        chooser_.addItem(name);
}

}  // namespace servicepane
