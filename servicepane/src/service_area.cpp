// SPDX-License-Identifier: Apache-2.0
// The service area: one tab per kind of work, each owning its controls, its
// status row and its action; and the window's layout as it is resized.
#include <algorithm>

#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "servicepane/address_tab.hpp"
#include "console_log.hpp"
#include "servicepane/firmware_tab.hpp"
#include "servicepane/history_tab.hpp"
#include "servicepane/log_tab.hpp"
#include "servicepane/maintenance_tab.hpp"
#include "service_shared.hpp"
#include "servicepane/service_window.hpp"
#include "servicepane/strings_tab.hpp"
#include "widgets.hpp"

namespace servicepane {

namespace {

using namespace widgets;

// The service area starts below the identification's progress bar (y 360).
constexpr int TABS_Y = 396;
// The narrowest the content may get: the service area's buttons side by side.
constexpr int MIN_CONTENT_WIDTH = 900;
// The window itself may get smaller: the content scrolls within it.
constexpr int MIN_WINDOW_WIDTH = 400;
constexpr int MIN_WINDOW_HEIGHT = 300;

constexpr Operation TAB_OPERATIONS[] = {Operation::AddressChange, Operation::FirmwareUpdate, Operation::Log,
                                        Operation::StringStates, Operation::Maintenance};

}  // namespace

void ServiceWindow::build_service_area()
{
    tabs = new QTabWidget(content);
    tabs->setDocumentMode(true);
    label_service_hint = label(tabs, QStringLiteral("Identify a pack to start"));
    label_service_hint->setContentsMargins(0, 0, MARGIN, 0);
    tabs->setCornerWidget(label_service_hint, Qt::TopRightCorner);
    // Below the identification area, whose widgets keep their own places.
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, TABS_Y, 0, 0);
    layout->addWidget(tabs);

    address_tab = new AddressTab(*this);
    tabs->addTab(address_tab, QStringLiteral("Address"));
    firmware_tab = new FirmwareTab(*this);
    tabs->addTab(firmware_tab, QStringLiteral("Firmware"));
    log_tab = new LogTab(*this);
    tabs->addTab(log_tab, QStringLiteral("Log"));
    strings_tab = new StringsTab(*this);
    tabs->addTab(strings_tab, QStringLiteral("String States"));
    maintenance_tab = new MaintenanceTab(*this);
    tabs->addTab(maintenance_tab, QStringLiteral("Maintenance"));
    history_tab = new HistoryTab(*this);
    tabs->addTab(history_tab, QStringLiteral("History"));
    // The store opens in the background from here on; its tab says how far it got.
    start_history();

    for (const Operation operation : TAB_OPERATIONS)
        QObject::connect(status_of(operation).stop, &QPushButton::clicked, shared_receiver(), [this] { stop_operation(); });
}

StatusRow& ServiceWindow::status_of(Operation operation)
{
    switch (operation) {
    case Operation::AddressChange: return address_tab->status();
    case Operation::FirmwareUpdate: return firmware_tab->status();
    case Operation::Log:
    case Operation::VerboseLog: return log_tab->status();  // both downloads report in the log's one row
    case Operation::StringStates: return strings_tab->status();
    case Operation::Maintenance: return maintenance_tab->status();
    }
    return maintenance_tab->status();
}

const StatusRow& ServiceWindow::status_of(Operation operation) const
{
    return const_cast<ServiceWindow*>(this)->status_of(operation);
}

void ServiceWindow::set_service_enabled()
{
    const bool enabled = service_enabled();
    address_tab->set_enabled(enabled);
    firmware_tab->set_enabled(enabled);
    log_tab->set_enabled(enabled);
    strings_tab->set_enabled(enabled);
    maintenance_tab->set_enabled(enabled);
    firmware_tab->set_recovery_enabled(recovery_possible());
    // Grey for a reason the technician can read.
    label_service_hint->setVisible(!values_current() && !identifying && !working());
    button_save_console->setEnabled(shared_->console->size() > 0);
}

// The menu bar on top, the console panel at the bottom while it is open,
// and the scrolled content between them.
void ServiceWindow::lay_out()
{
    const int width = root->width();
    const int height = root->height();
    root->setMinimumSize(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT);
    menu_bar->setGeometry(0, 0, width, menu_bar->sizeHint().height());
    menu_bar->show();
    const int console_height = console_panel->isVisibleTo(root) ? CONSOLE_HEIGHT : 0;
    const int top = menu_bar->height();
    scroll_area->setGeometry(0, top, width, std::max(0, height - top - console_height));
    scroll_area->show();
    if (console_height > 0)
        console_panel->setGeometry(0, height - console_height, width, console_height);
    content->setMinimumSize(MIN_CONTENT_WIDTH, TABS_Y + tabs->minimumSizeHint().height());
    lay_out_content();
}

// The identification area's additions at the top right and below its rows.
void ServiceWindow::lay_out_content()
{
    const int width = content->width();
    button_about->adjustSize();
    button_console->adjustSize();
    button_about->move(width - MARGIN - button_about->width(), 36);
    button_console->move(button_about->x() - MARGIN / 2 - button_console->width(), 36);
    button_about->show();
    button_console->show();
    lay_out_history_lines();
}

}  // namespace servicepane
