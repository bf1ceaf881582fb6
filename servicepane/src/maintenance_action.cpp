// SPDX-License-Identifier: Apache-2.0
// The maintenance commands: each changes the pack, so each asks first, and
// each reports what the pack said.
#include <QDateTime>
#include <QLabel>
#include <QPushButton>

#include "servicebook/history.hpp"
#include "servicepane/service_window.hpp"
#include "worker.hpp"

namespace servicepane {

namespace {

QString effect_of(cellgate::Maintenance command)
{
    switch (command) {
    case cellgate::Maintenance::ActToFlash: return QStringLiteral("The pack copies its active values to its flash.");
    case cellgate::Maintenance::Reset: return QStringLiteral("The BMS restarts.");
    case cellgate::Maintenance::InitSoc: return QStringLiteral("The pack re-initialises its state of charge.");
    case cellgate::Maintenance::InitCounter: return QStringLiteral("The pack re-initialises its counters.");
    }
    return {};
}

}  // namespace

QPushButton* ServiceWindow::button_of(cellgate::Maintenance command) const
{
    switch (command) {
    case cellgate::Maintenance::ActToFlash: return button_act_to_flash;
    case cellgate::Maintenance::Reset: return button_reset;
    case cellgate::Maintenance::InitSoc: return button_init_soc;
    case cellgate::Maintenance::InitCounter: return button_init_counter;
    }
    return button_reset;
}

void ServiceWindow::start_maintenance(cellgate::Maintenance command)
{
    if (!service_enabled())
        return;
    const QString line = QString::fromLatin1(cellgate::maintenance_command(command));
    // Named as its button names it; the command line follows, where it differs.
    const QString name = button_of(command)->text();
    const QString sent = name == line ? QString() : QStringLiteral(" (command %1)").arg(line);
    if (!confirm(name, QStringLiteral("Send %1 to the pack?%2\n\n%3").arg(name, sent, effect_of(command)),
                 QStringLiteral("Send %1").arg(name)))
        return;
    maintenance_command_ = name;  // its steps and its box are named as the button is
    begin(Operation::Maintenance, [command, line](Worker& worker) {
        worker.open_port(cellgate::operation_of(command));
        cellgate::run_maintenance(worker.link(), command, worker.context());
        worker.on_window([line](ServiceWindow& window) {
            window.show_outcome(Operation::Maintenance, QStringLiteral("%1 confirmed by the pack at %2.")
                                   .arg(line, QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"))));
        });
    });
}

}  // namespace servicepane
