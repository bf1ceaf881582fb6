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

QString latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// vx7k's help line as a sentence: "Re-initialise the counters".
QString hint_of(const cellgate::OperationInfo& info)
{
    const QString help = latin1(info.help);
    return help.left(1).toUpper() + help.mid(1);
}

}  // namespace

MaintenanceTab::MaintenanceTab(TabHost& host) : host_(host)
{
    using namespace widgets;
    QGridLayout* grid = tab_page::grid(*this, QStringLiteral("Maintenance:"));
    for (const cellgate::OperationInfo& info : cellgate::operations()) {
        if (info.maintenance)
            buttons_[info.operation] = button(this, latin1(info.title), hint_of(info));
    }
    status_ = tab_page::add_status_row(*this, *grid);
    tab_page::add_note(*this, *grid, QStringLiteral(
        "Each command changes the pack and asks first. ACT->FLASH copies the active values to flash, RESET restarts "
        "the BMS, INIT SOC and INIT COUNTER re-initialise the state of charge and the counters."));

    int column = tab_page::FIRST_COLUMN;
    for (const auto& [command, widget] : buttons_) {
        tab_page::add_action(*grid, widget, column++);
        QObject::connect(widget, &QPushButton::clicked, host_.receiver(), [this, command] { start(command); });
    }
}

QPushButton* MaintenanceTab::button_of(Operation command) const
{
    return buttons_.at(command);
}

void MaintenanceTab::set_enabled(bool enabled)
{
    for (const auto& [command, widget] : buttons_)
        widget->setEnabled(enabled);
}

void MaintenanceTab::start(Operation command)
{
    if (!host_.service_enabled())
        return;
    const cellgate::OperationInfo& info = cellgate::operation_info(command);
    const QString line = latin1(info.maintenance->line);
    // Named as its button names it; the command line follows, where it differs.
    const QString name = latin1(info.title);
    const QString sent = name == line ? QString() : QStringLiteral(" (command %1)").arg(line);
    if (!host_.confirm(name, QStringLiteral("Send %1 to the pack?%2\n\n%3").arg(name, sent, latin1(info.effect)),
                       QStringLiteral("Send %1").arg(name)))
        return;
    host_.begin(command, [this, command, line](Worker& worker) {
        worker.open_port(command);
        cellgate::run_maintenance(worker.link(), command, worker.context());
        worker.on_window([this, command, line] {
            host_.show_outcome(command,
                               QStringLiteral("The pack confirmed \"%1\" at %2.")
                                   .arg(line, QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"))));
        });
    });
}

}  // namespace servicepane
