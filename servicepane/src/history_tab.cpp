// SPDX-License-Identifier: Apache-2.0
// The History tab: the identified pack's service history records, newest
// first, read off the UI thread after every identification and operation;
// their export as CSV, and a stored log saved back byte for byte.
#include <algorithm>

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include "servicebook/history_csv.hpp"
#include "cellgate/output_file.hpp"
#include "history_access.hpp"
#include "history_text.hpp"
#include "log_text.hpp"
#include "message_boxes.hpp"
#include "service_shared.hpp"
#include "servicepane/service_window.hpp"
#include "tellwire/errors.hpp"
#include "tellwire/text.hpp"
#include "widget_events.hpp"
#include "widgets.hpp"

namespace servicepane {

namespace {

using namespace widgets;

constexpr int ACTION_Y = 16;
constexpr int SETTING_Y = ACTION_Y + ROW_PITCH;
constexpr int STORE_Y = SETTING_Y + ROW_PITCH;
constexpr int TABLE_Y = STORE_Y + ROW_PITCH;

constexpr int MAX_TEXT_COLUMN_WIDTH = 170;

enum Column { Started, Kind, Outcome, Port, Firmware, Details, Message, User, Tool, COLUMNS };

QString shown(const std::string& text)
{
    return QString::fromStdString(tellwire::escape_for_display(text));
}

QString shown(const std::optional<std::string>& text)
{
    return text ? shown(*text) : QString();
}

QDateTime local_time(servicebook::HistoryTime time)
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

}  // namespace

void ServiceWindow::build_history_tab()
{
    history_page_ = new QWidget;
    tabs->addTab(history_page_, QStringLiteral("History"));
    QObject* receiver = shared_receiver();
    place(*label(history_page_, QStringLiteral("Service History:")), CAPTION_X, ACTION_Y);
    button_export_history = button(history_page_, QStringLiteral("Export CSV..."),
                                   QStringLiteral("Write the records shown as comma-separated values, as "
                                                  "vx7k history --csv writes them"));
    place(*button_export_history, COLUMN_X[0], ACTION_Y - BUTTON_RAISE);
    button_save_stored_log = button(history_page_, QStringLiteral("Save Log..."),
                                    QStringLiteral("Save the log kept with the chosen record, byte for byte as received"));
    place(*button_save_stored_log, COLUMN_X[1], ACTION_Y - BUTTON_RAISE);
    label_history_status = label(history_page_);
    label_history_status->setWordWrap(true);
    label_history_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    check_record_history = new QCheckBox(QStringLiteral("Record every operation in the service history"), history_page_);
    // The shell's label style is for labels only; the box takes its size,
    // and its colour from the palette, as the labels do.
    check_record_history->setStyleSheet(QStringLiteral("QCheckBox { font-size: 11pt; }"));
    check_record_history->setToolTip(QStringLiteral(
        "Each identification and operation leaves a record, begun before the pack is asked anything; while the "
        "store cannot take records, nothing is sent to the pack"));
    place(*check_record_history, COLUMN_X[0], SETTING_Y - FIELD_RAISE);

    place(*label(history_page_, QStringLiteral("Store:")), CAPTION_X, STORE_Y);
    edit_history_store = new QLineEdit(history_page_);
    edit_history_store->move(COLUMN_X[0], STORE_Y - FIELD_RAISE);
    edit_history_store->setToolTip(QStringLiteral(
        "Empty: the file history.sqlite in the application data folder, shared with vx7k. A workshop's shared "
        "store: postgresql://user@host/database, with its password in the PostgreSQL password file"));
    edit_history_store->setPlaceholderText(QStringLiteral("The default file (history.sqlite)"));
    button_history_store = button(history_page_, QStringLiteral("Use Store"),
                                  QStringLiteral("Keep the store named here, and open it"));

    table_history = new QTableWidget(0, COLUMNS, history_page_);
    table_history->setHorizontalHeaderLabels({QStringLiteral("Started"), QStringLiteral("Operation"),
                                              QStringLiteral("Outcome"), QStringLiteral("Port"),
                                              QStringLiteral("Firmware"), QStringLiteral("Details"),
                                              QStringLiteral("Message"), QStringLiteral("User"),
                                              QStringLiteral("Tool")});
    table_history->verticalHeader()->hide();
    table_history->verticalHeader()->setDefaultSectionSize(table_history->fontMetrics().height() + 10);
    table_history->horizontalHeader()->setStretchLastSection(true);
    table_history->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_history->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_history->setSelectionMode(QAbstractItemView::SingleSelection);
    table_history->setWordWrap(false);
    table_history->setTextElideMode(Qt::ElideMiddle);
    table_history->show();

    on_resize(history_page_, receiver, [this] { lay_out_history_page(); });
    QObject::connect(button_export_history, &QPushButton::clicked, receiver, [this] { export_history(); });
    QObject::connect(button_save_stored_log, &QPushButton::clicked, receiver, [this] { save_stored_log(); });
    QObject::connect(button_history_store, &QPushButton::clicked, receiver, [this] { use_history_store(); });
    QObject::connect(edit_history_store, &QLineEdit::returnPressed, receiver, [this] { use_history_store(); });
    QObject::connect(table_history, &QTableWidget::itemSelectionChanged, receiver, [this] { refresh_history_state(); });
}

void ServiceWindow::lay_out_history_page()
{
    QWidget& page = *history_page_;
    const int right = page.width() - MARGIN;
    button_history_store->adjustSize();
    button_history_store->move(right - button_history_store->width(), STORE_Y - BUTTON_RAISE);
    button_history_store->show();
    edit_history_store->resize(std::max(1, button_history_store->x() - MARGIN / 2 - COLUMN_X[0]),
                               edit_history_store->sizeHint().height());
    edit_history_store->show();
    const int status_width = std::max(1, right - COLUMN_X[2]);
    label_history_status->setGeometry(COLUMN_X[2], ACTION_Y, status_width,
                                      std::min(ROW_PITCH * 2 - MARGIN / 2, label_history_status->heightForWidth(status_width)));
    label_history_status->show();
    table_history->setGeometry(CAPTION_X, TABLE_Y, right - CAPTION_X, std::max(0, page.height() - TABLE_Y - MARGIN));
}

void ServiceWindow::reload_history()
{
    const data::BatteryRecord record = battery.snapshot();
    const std::string serial = record.connected ? record.serial_number : std::string();
    if (serial.empty()) {
        show_history({}, {}, std::nullopt);
        return;
    }
    // The store is read on the history thread; what it gives is shown on the UI thread.
    shared_->history->post([shared = shared_, serial](const std::shared_ptr<servicebook::History>& history) {
        if (!history)
            return;  // the store's state says why
        std::vector<servicebook::HistoryEntry> entries;
        std::optional<std::string> unfinished;
        try {
            entries = history->entries(serial);
            if (const std::optional<servicebook::HistoryEntry> update = history->last_update(serial))
                unfinished = servicebook::unfinished_update(*update);
        } catch (const servicebook::HistoryError& error) {
            shared->history->broken(error);
            return;
        }
        detail::ServiceShared* state = shared.get();
        try {
            state->handoff->run([state, &serial, &entries, &unfinished] {
                if (state->window)
                    state->window->show_history(serial, std::move(entries), unfinished);
            });
        } catch (const identpane::WindowGone&) {
        }
    });
}

void ServiceWindow::show_history(const std::string& serial, std::vector<servicebook::HistoryEntry> entries,
                                 std::optional<std::string> unfinished)
{
    const data::BatteryRecord record = battery.snapshot();
    if (serial != (record.connected ? record.serial_number : std::string()))
        return;  // another pack is shown by now; its own look is on its way
    history_serial_ = serial;
    history_entries_ = std::move(entries);
    show_unfinished_update(unfinished);

    table_history->clearSelection();
    table_history->setRowCount(static_cast<int>(history_entries_.size()));
    for (int row = 0; row < table_history->rowCount(); ++row) {
        const servicebook::HistoryEntry& entry = history_entries_[static_cast<std::size_t>(row)];
        const QString cells[COLUMNS] = {
            local_time(entry.started_at).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            operation_text(entry.operation),
            outcome_text(entry.outcome),
            shown(entry.port),
            shown(entry.firmware),
            details_text(entry),
            shown(entry.message),
            shown(entry.os_user),
            shown(entry.tool_version),
        };
        for (int column = 0; column < COLUMNS; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setToolTip(cells[column]);
            table_history->setItem(row, column, item);
        }
    }
    table_history->resizeColumnsToContents();
    // A long port name or message would push the columns after it out of
    // view; they are cut in the middle instead, and whole in the tooltip.
    for (const int column : {int(Port), int(Message)})
        table_history->setColumnWidth(column, std::min(table_history->columnWidth(column), MAX_TEXT_COLUMN_WIDTH));
    refresh_history_state();
}

void ServiceWindow::export_history()
{
    if (history_entries_.empty())
        return;
    QString name = QString::fromStdString(history_serial_);
    for (QChar& c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('.'))
            c = QLatin1Char('_');
    }
    const QString suggested = QDir::home().filePath(name + QStringLiteral("_history.csv"));
    const QString path = QFileDialog::getSaveFileName(root, QStringLiteral("Export Service History"), suggested,
                                                      QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty())
        return;
    std::string csv = servicebook::csv_header() + "\n";
    for (const servicebook::HistoryEntry& entry : history_entries_)
        csv += servicebook::csv_row(entry) + "\n";
    try {
        cellgate::OutputFile(path.toStdString()).commit(csv);
    } catch (const std::exception& error) {
        show_error(root, QStringLiteral("History Not Exported"),
                   QStringLiteral("The service history was not exported."), QString::fromStdString(error.what()));
        return;
    }
    label_history_status->setText(
        QStringLiteral("Exported %1 records to %2.").arg(history_entries_.size()).arg(path));
}

void ServiceWindow::save_stored_log()
{
    const QList<QTableWidgetItem*> selected = table_history->selectedItems();
    if (selected.isEmpty())
        return;
    const servicebook::HistoryEntry entry = history_entries_.at(static_cast<std::size_t>(selected.front()->row()));
    if (!entry.log_size)
        return;
    const bool verbose = entry.operation == cellgate::operation_name(cellgate::Operation::Lverb);
    const QString suggested = QDir::home().filePath(
        default_log_name(entry.serial_number.value_or(std::string()), local_time(entry.started_at), verbose));
    const QString path = QFileDialog::getSaveFileName(root, QStringLiteral("Save Stored Log"), suggested,
                                                      QStringLiteral("Log files (*.log);;All files (*)"));
    if (path.isEmpty())
        return;
    shared_->history->post([shared = shared_, id = entry.id, path](const std::shared_ptr<servicebook::History>& history) {
        QString done;
        QString failure;
        try {
            if (!history)
                throw servicebook::HistoryError(shared->history->state().store, shared->history->state().reason);
            const std::optional<std::string> log = history->stored_log(id);
            if (!log)
                throw tellwire::Error("the record holds no log");
            cellgate::OutputFile(path.toStdString()).commit(*log);
            done = QStringLiteral("Saved %1 bytes to %2.").arg(log->size()).arg(path);
        } catch (const servicebook::HistoryError& error) {
            shared->history->broken(error);
            failure = QString::fromStdString(error.what());
        } catch (const std::exception& error) {
            failure = QString::fromStdString(error.what());
        }
        detail::ServiceShared* state = shared.get();
        try {
            state->handoff->run([state, &done, &failure] {
                if (!state->window)
                    return;
                // Not a box: the history thread waits for this, and others for it.
                state->window->label_history_status->setText(
                    failure.isEmpty() ? done
                                      : QStringLiteral("The stored log was not saved (%1). Choose another file, or "
                                                       "try again once the store is mended.")
                                            .arg(failure));
                // The box comes after the handoff, which the history thread waits for.
                if (!failure.isEmpty()) {
                    QWidget* root = state->window->root;
                    QTimer::singleShot(0, root, [root, failure] {
                        show_error(root, QStringLiteral("Log Not Saved"),
                                   QStringLiteral("The stored log was not saved."), failure);
                    });
                }
            });
        } catch (const identpane::WindowGone&) {
        }
    });
}

}  // namespace servicepane
