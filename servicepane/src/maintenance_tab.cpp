// SPDX-License-Identifier: Apache-2.0
#include "servicepane/maintenance_tab.hpp"

#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "tab_page.hpp"
#include "widgets.hpp"
#include "worker.hpp"

namespace servicepane {

namespace {

constexpr cellgate::Maintenance COMMANDS[] = {
    cellgate::Maintenance::ActToFlash,
    cellgate::Maintenance::Reset,
    cellgate::Maintenance::InitSoc,
    cellgate::Maintenance::InitCounter,
};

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

MaintenanceTab::MaintenanceTab(TabHost& host) : host_(host)
{
    using namespace widgets;
    QGridLayout* grid = tab_page::grid(*this, QStringLiteral("Maintenance:"));
    button_act_to_flash_ = button(this, QStringLiteral("ACT->FLASH"), QStringLiteral("Copy the pack's active values to its flash"));
    button_reset_ = button(this, QStringLiteral("RESET"), QStringLiteral("Restart the BMS"));
    button_init_soc_ = button(this, QStringLiteral("INIT SOC"), QStringLiteral("Re-initialise the state of charge"));
    button_init_counter_ = button(this, QStringLiteral("INIT COUNTER"), QStringLiteral("Re-initialise the counters"));
    status_ = tab_page::add_status_row(*this, *grid);
    tab_page::add_note(*this, *grid, QStringLiteral(
        "Each command changes the pack and asks first. ACT->FLASH copies the active values to flash, RESET restarts "
        "the BMS, INIT SOC and INIT COUNTER re-initialise the state of charge and the counters."));

    int column = tab_page::FIRST_COLUMN;
    for (const cellgate::Maintenance command : COMMANDS) {
        QPushButton* widget = button_of(command);
        tab_page::add_action(*grid, widget, column++);
        QObject::connect(widget, &QPushButton::clicked, host_.receiver(), [this, command] { start(command); });
    }
}

QPushButton* MaintenanceTab::button_of(cellgate::Maintenance command) const
{
    switch (command) {
    case cellgate::Maintenance::ActToFlash: return button_act_to_flash_;
    case cellgate::Maintenance::Reset: return button_reset_;
    case cellgate::Maintenance::InitSoc: return button_init_soc_;
    case cellgate::Maintenance::InitCounter: return button_init_counter_;
    }
    return button_reset_;
}

void MaintenanceTab::set_enabled(bool enabled)
{
    for (const cellgate::Maintenance command : COMMANDS)
        button_of(command)->setEnabled(enabled);
}

void MaintenanceTab::start(cellgate::Maintenance command)
{
    if (!host_.service_enabled())
        return;
    const QString line = QString::fromLatin1(cellgate::maintenance_command(command));
    // Named as its button names it; the command line follows, where it differs.
    const QString name = button_of(command)->text();
    const QString sent = name == line ? QString() : QStringLiteral(" (command %1)").arg(line);
    if (!host_.confirm(name, QStringLiteral("Send %1 to the pack?%2\n\n%3").arg(name, sent, effect_of(command)),
                         QStringLiteral("Send %1").arg(name)))
        return;
    // Its steps and its box are named as the button is.
    host_.begin(Operation::Maintenance, [this, command, line](Worker& worker) {
        worker.open_port(cellgate::operation_of(command));
        cellgate::run_maintenance(worker.link(), command, worker.context());
        worker.on_window([this, line] {
            host_.show_outcome(Operation::Maintenance,
                                QStringLiteral("The pack confirmed \"%1\" at %2.")
                                    .arg(line, QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"))));
        });
    }, name);
}

}  // namespace servicepane
