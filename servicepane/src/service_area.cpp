// SPDX-License-Identifier: Apache-2.0
// The service area: one tab per kind of work, each owning its controls, its
// status row and its action; and the window's layout as it is resized.
#include <algorithm>
#include <stdexcept>

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "servicepane/address_tab.hpp"
#include "console_log.hpp"
#include "servicepane/console_panel.hpp"
#include "servicepane/firmware_tab.hpp"
#include "servicepane/history_lines.hpp"
#include "servicepane/history_tab.hpp"
#include "servicepane/log_tab.hpp"
#include "servicepane/maintenance_tab.hpp"
#include "service_shared.hpp"
#include "servicepane/identity_details.hpp"
#include "servicepane/service_window.hpp"
#include "servicepane/strings_tab.hpp"
#include "tab_page.hpp"
#include "tabs_with_corner_room.hpp"
#include "widgets.hpp"

namespace servicepane {

namespace {

using namespace widgets;

// The header shows the identification area from above its first row (the
// port's, at y 97) down to its lowest row in use, and always as far as the
// capacity's row (y 220), so that the tabs keep their place while a pack is
// identified, shown or gone.
constexpr int HEADER_TOP = 90;
constexpr int HEADER_KEPT_Y = 220;
constexpr int HEADER_GAP = 6;
// The narrowest the content may get: the service area's buttons side by side.
constexpr int MIN_CONTENT_WIDTH = 900;
// The window itself may get smaller: the content scrolls within it.
constexpr int MIN_WINDOW_WIDTH = 400;
constexpr int MIN_WINDOW_HEIGHT = 300;

// One operation of each tab that has a status row.
constexpr Operation TAB_OPERATIONS[] = {Operation::SetAddress, Operation::FirmwareUpdate, Operation::Log,
                                        Operation::Strings, Operation::ActToFlash};

}  // namespace

void ServiceWindow::build_service_area()
{
    tabs = tabs_with_corner_room(content);
    tabs->setDocumentMode(true);
    // Beside the tabs, where they take no row of their own: why the tabs
    // are grey, the console and the About box.
    auto* corner = new QWidget(tabs);
    auto* beside = new QHBoxLayout(corner);
    beside->setContentsMargins(0, 0, MARGIN, 0);
    beside->setSpacing(MARGIN / 2);
    label_service_hint = label(corner, QStringLiteral("Identify a pack to start"));
    beside->addWidget(label_service_hint);
    button_console->setParent(corner);
    button_about->setParent(corner);
    beside->addWidget(button_console);
    beside->addWidget(button_about);
    tabs->setCornerWidget(corner, Qt::TopRightCorner);
    // Below the header, whose widgets keep their own places.
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, HEADER_KEPT_Y - HEADER_TOP, 0, 0);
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

// What a screen reader says of each field, and the keys that leave a table.
void ServiceWindow::name_for_readers()
{
    scroll_area->setFocusPolicy(Qt::NoFocus);  // a stop that shows nothing of its own
    dropdown->setAccessibleName(QStringLiteral("Serial port"));
    dropdown->view()->setAccessibleName(QStringLiteral("Serial ports"));
    label_interface->setBuddy(dropdown);
    label_identify->setBuddy(button_identify);
    progressbar->setAccessibleName(QStringLiteral("Identification progress"));
    button_refresh->setAccessibleName(QStringLiteral("Look for ports"));
    // It takes the focus for its tab bar, and a reader lands on it.
    tabs->setAccessibleName(QStringLiteral("Service tasks"));
    // A caption names the first control of its row.
    for (int index = 0; index < tabs->count(); ++index) {
        auto* grid = qobject_cast<QGridLayout*>(tabs->widget(index)->layout());
        for (int row = 0; grid && row < grid->rowCount(); ++row) {
            QLayoutItem* caption = grid->itemAtPosition(row, tab_page::CAPTION_COLUMN);
            QLayoutItem* first = grid->itemAtPosition(row, tab_page::FIRST_COLUMN);
            auto* label = caption ? qobject_cast<QLabel*>(caption->widget()) : nullptr;
            if (first && first->layout() && first->layout()->count() > 0)
                first = first->layout()->itemAt(0);
            if (label && first && first->widget())
                label->setBuddy(first->widget());
        }
    }
    for (const Operation operation : TAB_OPERATIONS) {
        const int index = tabs->indexOf(status_of(operation).text->parentWidget());
        status_of(operation).bar->setAccessibleName(tabs->tabText(index) + QStringLiteral(" progress"));
    }
    log_tab->view_log()->setAccessibleName(QStringLiteral("BMS log"));
    console_panel->view_console()->setAccessibleName(QStringLiteral("Console"));
    strings_tab->table_strings()->setAccessibleName(QStringLiteral("String states"));
    history_tab->table_history()->setAccessibleName(QStringLiteral("Service history"));
    history_tab->edit_history_store()->setAccessibleName(QStringLiteral("Store"));
    // Tab goes on to the next control; the arrow keys move within a table.
    strings_tab->table_strings()->setTabKeyNavigation(false);
    history_tab->table_history()->setTabKeyNavigation(false);
}

StatusRow& ServiceWindow::status_of(Operation operation)
{
    if (cellgate::operation_info(operation).maintenance)
        return maintenance_tab->status();
    switch (operation) {
    case Operation::SetAddress: return address_tab->status();
    case Operation::FirmwareUpdate: return firmware_tab->status();
    case Operation::Log:
    case Operation::Lverb: return log_tab->status();  // both downloads report in the log's one row
    case Operation::Strings: return strings_tab->status();
    default: throw std::logic_error("an operation without a status row in the window");
    }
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
    label_service_hint->setText(identity->recovery_offered()
                                    ? QStringLiteral("No pack identified: its firmware may be missing (Ctrl+Shift+U)")
                                    : QStringLiteral("Identify a pack to start"));
    console_panel->button_save_console()->setEnabled(shared_->console->size() > 0);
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
    lay_out_content();
}

void ServiceWindow::lay_out_content()
{
    identity->history_lines->lay_out();
    fit_header();
}

void ServiceWindow::fit_header()
{
    int bottom = HEADER_KEPT_Y + identity->label_capacity->sizeHint().height();
    for (const QWidget* child : header->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisibleTo(header))
            bottom = std::max(bottom, child->geometry().bottom() + 1);
    }
    header->setGeometry(0, -HEADER_TOP, content->width(), bottom);
    const int tabs_top = bottom - HEADER_TOP + HEADER_GAP;
    if (content->layout()->contentsMargins().top() != tabs_top)
        content->layout()->setContentsMargins(0, tabs_top, 0, 0);
    content->setMinimumSize(MIN_CONTENT_WIDTH, tabs_top + tabs->minimumSizeHint().height());
}

}  // namespace servicepane
