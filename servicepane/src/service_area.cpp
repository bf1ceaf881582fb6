// SPDX-License-Identifier: Apache-2.0
// The service area: one tab per kind of work, each with its buttons on the
// identification area's grid, a status row beside them, and what the work
// brought back below; and the window's layout as it is resized.
#include <algorithm>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>

#include "console_log.hpp"
#include "service_shared.hpp"
#include "servicepane/service_window.hpp"
#include "widget_events.hpp"
#include "widgets.hpp"

namespace servicepane {

namespace {

using namespace widgets;

// The service area starts below the identification's progress bar (y 360).
constexpr int TABS_Y = 396;
// Within a page: the buttons' row, the status row, then the results.
constexpr int ACTION_Y = 16;
constexpr int STATUS_Y = ACTION_Y + ROW_PITCH;
constexpr int RESULT_Y = STATUS_Y + ROW_PITCH;
constexpr int BAR_WIDTH = 300;  // as wide as the identification's
constexpr int MIN_BAR_WIDTH = 100;
constexpr int MIN_RESULT_HEIGHT = 190;  // the table of five strings
// The narrowest the content may get: the service area's buttons side by side.
constexpr int MIN_CONTENT_WIDTH = 900;
// The window itself may get smaller: the content scrolls within it.
constexpr int MIN_WINDOW_WIDTH = 400;
constexpr int MIN_WINDOW_HEIGHT = 300;

QWidget* new_page(QTabWidget& tabs, const QString& title, const QString& caption)
{
    auto* page = new QWidget;
    tabs.addTab(page, title);
    place(*label(page, caption), CAPTION_X, ACTION_Y);
    return page;
}

QPushButton* action(QWidget* page, int column, const QString& text, const QString& tooltip)
{
    QPushButton* widget = button(page, text, tooltip);
    place(*widget, COLUMN_X[column], ACTION_Y - BUTTON_RAISE);
    return widget;
}

QLabel* note(QWidget* page, const QString& text)
{
    QLabel* widget = label(page, text);
    widget->setWordWrap(true);
    widget->move(COLUMN_X[0], RESULT_Y);
    return widget;
}

StatusRow status_row(QWidget* page)
{
    StatusRow row;
    row.text = label(page);
    row.text->setWordWrap(true);
    row.text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row.bar = new QProgressBar(page);
    row.bar->setTextVisible(false);
    row.bar->hide();
    row.stop = button(page, QStringLiteral("Stop"), QStringLiteral("Stop before the next command (Esc)"));
    row.stop->hide();
    return row;
}

}  // namespace

void ServiceWindow::build_service_area()
{
    tabs = new QTabWidget(content);
    tabs->setDocumentMode(true);
    label_service_hint = label(tabs, QStringLiteral("Identify a pack to start"));
    label_service_hint->setContentsMargins(0, 0, MARGIN, 0);
    tabs->setCornerWidget(label_service_hint, Qt::TopRightCorner);
    QObject* receiver = shared_receiver();

    QWidget* address = new_page(*tabs, QStringLiteral("Address"), QStringLiteral("New Unit Address:"));
    edit_unit_id = new QLineEdit(address);
    edit_unit_id->setPlaceholderText(QStringLiteral("0 to %1").arg(cellgate::MAX_UNIT_ID));
    edit_unit_id->setFixedWidth(COLUMN_X[1] - COLUMN_X[0] - MARGIN);
    edit_unit_id->move(COLUMN_X[0], ACTION_Y - FIELD_RAISE);
    button_change_address = action(address, 1, QStringLiteral("Change Address"),
                                   QStringLiteral("Store the new MDB unit address; the pack restarts and is read back"));
    status_of(Operation::AddressChange) = status_row(address);
    QLabel* address_note = note(address, QStringLiteral(
        "The pack stores the new address in its flash and restarts; the window then identifies it again and "
        "shows the address it reports."));

    QWidget* firmware = new_page(*tabs, QStringLiteral("Firmware"), QStringLiteral("Firmware Update:"));
    button_update_firmware = action(firmware, 0, QStringLiteral("Update Firmware..."),
                                    with_shortcut(QStringLiteral("Choose a page file and write it to the pack"),
                                                  QStringLiteral("Ctrl+U")));
    label_page_file = label(firmware);
    label_page_file->move(COLUMN_X[2], ACTION_Y);  // the button takes more than one column
    status_of(Operation::FirmwareUpdate) = status_row(firmware);
    QLabel* firmware_note = note(firmware, QStringLiteral(
        "A page file holds one page text per line. It is checked whole before anything is sent; then the "
        "bootloader is checked, the flash erased, the pages written one by one, and the pack restarted and "
        "identified again."));

    QWidget* log = new_page(*tabs, QStringLiteral("Log"), QStringLiteral("BMS Log:"));
    button_download_log = action(log, 0, QStringLiteral("Download Log"),
                                 with_shortcut(QStringLiteral("Download the 32 log records"), QStringLiteral("Ctrl+L")));
    button_verbose_log = action(log, 1, QStringLiteral("Verbose Log"),
                                with_shortcut(QStringLiteral("Download the verbose log line"),
                                              QStringLiteral("Ctrl+Shift+L")));
    button_save_log = action(log, 2, QStringLiteral("Save..."),
                             with_shortcut(QStringLiteral("Save the log shown, byte for byte as received"),
                                           QStringLiteral("Ctrl+S")));
    status_of(Operation::Log) = status_row(log);
    view_log = new QPlainTextEdit(log);
    view_log->setReadOnly(true);
    view_log->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_log->setPlaceholderText(QStringLiteral("No log downloaded yet"));
    // Both downloads report in the log's one status row.
    status_of(Operation::VerboseLog) = status_of(Operation::Log);

    QWidget* strings = new_page(*tabs, QStringLiteral("String States"), QStringLiteral("String States:"));
    button_read_strings = action(strings, 0, QStringLiteral("Read"),
                                 with_shortcut(QStringLiteral("Read the states of strings 1 to 5"), QStringLiteral("Ctrl+T")));
    status_of(Operation::StringStates) = status_row(strings);
    table_strings = new QTableWidget(5, 2, strings);
    table_strings->setHorizontalHeaderLabels({QStringLiteral("String"), QStringLiteral("State")});
    table_strings->verticalHeader()->hide();
    table_strings->verticalHeader()->setDefaultSectionSize(table_strings->fontMetrics().height() + 10);
    table_strings->horizontalHeader()->setStretchLastSection(true);
    table_strings->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int string = 1; string <= 5; ++string) {
        table_strings->setItem(string - 1, 0, new QTableWidgetItem(QStringLiteral("String %1").arg(string)));
        table_strings->setItem(string - 1, 1, new QTableWidgetItem);
    }
    table_strings->resizeColumnToContents(0);

    QWidget* maintenance = new_page(*tabs, QStringLiteral("Maintenance"), QStringLiteral("Maintenance:"));
    button_act_to_flash = action(maintenance, 0, QStringLiteral("ACT->FLASH"),
                                 QStringLiteral("Copy the pack's active values to its flash"));
    button_reset = action(maintenance, 1, QStringLiteral("RESET"), QStringLiteral("Restart the BMS"));
    button_init_soc = action(maintenance, 2, QStringLiteral("INIT SOC"), QStringLiteral("Re-initialise the state of charge"));
    button_init_counter = action(maintenance, 3, QStringLiteral("INIT COUNTER"), QStringLiteral("Re-initialise the counters"));
    status_of(Operation::Maintenance) = status_row(maintenance);
    QLabel* maintenance_note = note(maintenance, QStringLiteral(
        "Each command changes the pack and asks first. ACT->FLASH copies the active values to flash, RESET restarts "
        "the BMS, INIT SOC and INIT COUNTER re-initialise the state of charge and the counters."));

    pages_ = {
        {address, Operation::AddressChange, address_note, false, COLUMN_X[0]},
        {firmware, Operation::FirmwareUpdate, firmware_note, false, COLUMN_X[0]},
        {log, Operation::Log, view_log, true, CAPTION_X},
        {strings, Operation::StringStates, table_strings, true, COLUMN_X[0]},
        {maintenance, Operation::Maintenance, maintenance_note, false, COLUMN_X[0]},
    };
    for (const PageParts& parts : pages_)
        on_resize(parts.page, receiver, [this, parts] { lay_out_page(parts); });

    // The store opens in the background from here on; its tab says how far it got.
    build_history_tab();
    start_history();

    QObject::connect(button_change_address, &QPushButton::clicked, receiver, [this] { start_address_change(); });
    QObject::connect(edit_unit_id, &QLineEdit::returnPressed, receiver, [this] { start_address_change(); });
    QObject::connect(button_update_firmware, &QPushButton::clicked, receiver, [this] { start_firmware_update(); });
    QObject::connect(button_download_log, &QPushButton::clicked, receiver, [this] { start_log_download(false); });
    QObject::connect(button_verbose_log, &QPushButton::clicked, receiver, [this] { start_log_download(true); });
    QObject::connect(button_save_log, &QPushButton::clicked, receiver, [this] { save_log(); });
    QObject::connect(button_read_strings, &QPushButton::clicked, receiver, [this] { start_string_states(); });
    const std::pair<QPushButton*, cellgate::Maintenance> commands[] = {
        {button_act_to_flash, cellgate::Maintenance::ActToFlash},
        {button_reset, cellgate::Maintenance::Reset},
        {button_init_soc, cellgate::Maintenance::InitSoc},
        {button_init_counter, cellgate::Maintenance::InitCounter},
    };
    for (const auto& [widget, command] : commands)
        QObject::connect(widget, &QPushButton::clicked, receiver, [this, command] { start_maintenance(command); });
    for (const Operation operation : {Operation::AddressChange, Operation::FirmwareUpdate, Operation::Log,
                                      Operation::StringStates, Operation::Maintenance})
        QObject::connect(status_of(operation).stop, &QPushButton::clicked, receiver, [this] { stop_operation(); });
}

void ServiceWindow::set_service_enabled()
{
    const bool enabled = service_enabled();
    for (QWidget* widget : std::initializer_list<QWidget*>{
             edit_unit_id, button_change_address, button_update_firmware, button_download_log, button_verbose_log,
             button_read_strings, button_act_to_flash, button_reset, button_init_soc, button_init_counter})
        widget->setEnabled(enabled);
    // Grey for a reason the technician can read.
    label_service_hint->setVisible(!values_current() && !identifying && !working());
    button_save_log->setEnabled(shown_log_.has_value());
    button_save_console->setEnabled(shared_->console->size() > 0);
}

// The status row's text takes what the bar and Stop leave of the row, as
// many lines as it needs; the results take the rest of the page below it.
void ServiceWindow::lay_out_page(const PageParts& parts)
{
    const StatusRow& row = status_of(parts.operation);
    QWidget& page = *parts.page;
    const int right = page.width() - MARGIN;
    row.stop->adjustSize();
    row.stop->move(right - row.stop->width(), STATUS_Y - BUTTON_RAISE);
    // A progress line keeps to one line: the bar gives up width for it,
    // down to a bar that still shows how far it got.
    const int room = row.stop->x() - MARGIN / 2 - COLUMN_X[0];
    const int line = row.text->fontMetrics().horizontalAdvance(row.text->text()) + MARGIN / 2;
    row.bar->setFixedWidth(std::clamp(room - line - MARGIN / 2, MIN_BAR_WIDTH, BAR_WIDTH));
    row.bar->move(row.stop->x() - MARGIN / 2 - row.bar->width(), STATUS_Y - 2);
    const int text_width = std::max(1, (row.bar->isVisibleTo(&page) ? row.bar->x() - MARGIN / 2 : right) - COLUMN_X[0]);
    row.text->setGeometry(COLUMN_X[0], STATUS_Y, text_width,
                          row.text->text().isEmpty() ? 0 : row.text->heightForWidth(text_width));

    const int results_y = std::max(RESULT_Y, row.text->geometry().bottom() + 1 + MARGIN / 2);
    const int x = parts.left;
    const int height = parts.stretch ? page.height() - results_y - MARGIN
                       : parts.results->hasHeightForWidth() ? parts.results->heightForWidth(right - x)
                                                            : parts.results->sizeHint().height();
    parts.results->setGeometry(x, results_y, right - x, std::max(0, height));
    parts.results->show();
}

void ServiceWindow::lay_out_pages()
{
    for (const PageParts& parts : pages_)
        lay_out_page(parts);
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
    content->setMinimumSize(MIN_CONTENT_WIDTH,
                            TABS_Y + tabs->tabBar()->sizeHint().height() + RESULT_Y + MIN_RESULT_HEIGHT);
    lay_out_content();
}

void ServiceWindow::lay_out_content()
{
    const int width = content->width();
    button_about->adjustSize();
    button_console->adjustSize();
    button_about->move(width - MARGIN - button_about->width(), 36);
    button_console->move(button_about->x() - MARGIN / 2 - button_console->width(), 36);
    button_about->show();
    button_console->show();
    tabs->setGeometry(0, TABS_Y, width, std::max(0, content->height() - TABS_Y));
    tabs->show();
    lay_out_history_lines();
    lay_out_pages();
}

}  // namespace servicepane
