// SPDX-License-Identifier: Apache-2.0
// The History tab, and the identified pack's service history records read
// off the UI thread after every identification and operation.
#include <algorithm>

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include "chosen_path.hpp"
#include "servicebook/history_csv.hpp"
#include "cellgate/output_file.hpp"
#include "file_places.hpp"
#include "history_access.hpp"
#include "history_pages.hpp"
#include "history_model.hpp"
#include "servicepane/history_tab.hpp"
#include "history_text.hpp"
#include "log_text.hpp"
#include "message_boxes.hpp"
#include "service_shared.hpp"
#include "tab_page.hpp"
#include "tellwire/errors.hpp"
#include "tellwire/text.hpp"
#include "widgets.hpp"

namespace servicepane {

namespace {

using namespace widgets;

// The store and whether the window records in it, on one row: the table
// has the room of the rest.
constexpr int STORE_ROW = tab_page::ACTION_ROW + 1;
constexpr int TABLE_ROW = STORE_ROW + 1;
constexpr int STATUS_LINES = 2;

constexpr int MAX_TEXT_COLUMN_WIDTH = 170;

// A text of at most STATUS_LINES lines in whatever font its style gives it:
// the application's style sheet sets that font once the label is polished,
// after it is made, so its height follows each change of font.
class StatusLines final : public QLabel {
public:
    explicit StatusLines(QWidget* parent) : QLabel(parent) { fit(); }

protected:
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            fit();
    }

private:
    void fit() { setMaximumHeight(STATUS_LINES * fontMetrics().lineSpacing() + 2); }
};

QDateTime local_time(servicebook::HistoryTime time)
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

}  // namespace

HistoryTab::HistoryTab(TabHost& host) : host_(host)
{
    QGridLayout* grid = tab_page::grid(*this, QStringLiteral("Service History:"));
    button_export_history_ = button(this, QStringLiteral("Export CSV..."),
                                    QStringLiteral("Write the records shown as comma-separated values, as "
                                                   "vx7k history --csv writes them"));
    tab_page::add_action(*grid, button_export_history_, tab_page::FIRST_COLUMN);
    button_save_stored_log_ = button(this, QStringLiteral("Save Log..."),
                                     QStringLiteral("Save the log kept with the chosen record, byte for byte as received"));
    tab_page::add_action(*grid, button_save_stored_log_, tab_page::FIRST_COLUMN + 1);
    label_history_status_ = new StatusLines(this);
    style_label(*label_history_status_);
    label_history_status_->setWordWrap(true);
    label_history_status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label_history_status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    grid->addWidget(label_history_status_, tab_page::ACTION_ROW, tab_page::FIRST_COLUMN + 2, 1,
                    tab_page::COLUMNS - tab_page::FIRST_COLUMN - 2);

    check_record_history_ = new QCheckBox(QStringLiteral("Record every operation in the service history"), this);
    // The shell's label style is for labels only; the box takes its size,
    // and its colour from the palette, as the labels do.
    check_record_history_->setStyleSheet(QStringLiteral("QCheckBox { font-size: 11pt; }"));
    check_record_history_->setToolTip(QStringLiteral(
        "Each identification and operation leaves a record, begun before the pack is asked anything; while the "
        "store cannot take records, nothing is sent to the pack"));

    grid->addWidget(label(this, QStringLiteral("Store:")), STORE_ROW, tab_page::CAPTION_COLUMN);
    edit_history_store_ = new QLineEdit(this);
    edit_history_store_->setToolTip(QStringLiteral(
        "Empty: the file history.sqlite in the application data folder, shared with vx7k. A workshop's shared "
        "store: postgresql://user@host/database, with its password in the PostgreSQL password file"));
    edit_history_store_->setPlaceholderText(QStringLiteral("The default file (history.sqlite)"));
    button_history_store_ = button(this, QStringLiteral("Use Store"), QStringLiteral("Keep the store named here, and open it"));
    auto* store = new QHBoxLayout;
    store->setSpacing(MARGIN / 2);
    store->addWidget(edit_history_store_, 1);
    store->addWidget(button_history_store_);
    store->addSpacing(MARGIN / 2);
    store->addWidget(check_record_history_);
    grid->addLayout(store, STORE_ROW, tab_page::FIRST_COLUMN, 1, tab_page::COLUMNS - tab_page::FIRST_COLUMN);
    grid->setRowMinimumHeight(STORE_ROW, ROW_PITCH - MARGIN / 2);

    model_ = new HistoryModel(
        [this](const std::string& serial, const servicebook::ListingPlace& after) { fetch_page(serial, after); }, this);
    table_history_ = new QTableView(this);
    table_history_->setModel(model_);
    table_history_->verticalHeader()->hide();
    table_history_->verticalHeader()->setDefaultSectionSize(table_history_->fontMetrics().height() + 10);
    table_history_->horizontalHeader()->setStretchLastSection(true);
    table_history_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_history_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_history_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_history_->setWordWrap(false);
    table_history_->setTextElideMode(Qt::ElideMiddle);
    grid->addWidget(table_history_, TABLE_ROW, tab_page::CAPTION_COLUMN, 1, tab_page::COLUMNS);
    grid->setRowStretch(TABLE_ROW, 1);

    QObject* receiver = host_.receiver();
    QObject::connect(button_export_history_, &QPushButton::clicked, receiver, [this] { export_csv(); });
    QObject::connect(button_save_stored_log_, &QPushButton::clicked, receiver, [this] { save_stored_log(); });
    QObject::connect(button_history_store_, &QPushButton::clicked, receiver, [this] { host_.use_history_store(); });
    QObject::connect(edit_history_store_, &QLineEdit::returnPressed, receiver, [this] { host_.use_history_store(); });
    QObject::connect(table_history_->selectionModel(), &QItemSelectionModel::selectionChanged, receiver,
                     [this] { refresh_buttons(); });
}

void HistoryTab::tell_state(const QString& about)
{
    if (about == state_text_)
        return;
    state_text_ = about;
    label_history_status_->setText(about);
}

const std::vector<servicebook::HistoryEntry>& HistoryTab::entries() const
{
    return model_->rows();
}

const servicebook::HistoryEntry* HistoryTab::selected() const
{
    const QModelIndexList rows = table_history_->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.front().row() >= static_cast<int>(entries().size()))
        return nullptr;
    return &entries()[static_cast<std::size_t>(rows.front().row())];
}

void HistoryTab::refresh_buttons()
{
    const servicebook::HistoryEntry* chosen = selected();
    button_export_history_->setEnabled(!entries().empty());
    button_save_stored_log_->setEnabled(chosen != nullptr && chosen->log_size);
}

void HistoryTab::fetch_page(const std::string& serial, const servicebook::ListingPlace& after)
{
    read_then_show(
        host_.shared(),
        [serial, after](servicebook::History& history) { return page_after(history, serial, after); },
        [this, serial, after](Page page) {
            model_->add_page(serial, after, std::move(page.rows), page.more);
            refresh_buttons();
        });
}

void HistoryTab::show_entries(const std::string& serial, std::vector<servicebook::HistoryEntry> entries, bool more)
{
    table_history_->clearSelection();
    model_->show(serial, std::move(entries), more);
    table_history_->resizeColumnsToContents();
    // A long port name or message would push the columns after it out of
    // view; they are cut in the middle instead, and whole in the tooltip.
    for (const int column : {int(HistoryModel::Port), int(HistoryModel::Message)})
        table_history_->setColumnWidth(column, std::min(table_history_->columnWidth(column), MAX_TEXT_COLUMN_WIDTH));
    refresh_buttons();
}

void HistoryTab::export_csv()
{
    if (entries().empty())
        return;
    const std::string serial = model_->serial();
    QString name = QString::fromStdString(serial);
    for (QChar& c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('.'))
            c = QLatin1Char('_');
    }
    const QString suggested = file_places::start_at(name + QStringLiteral("_history.csv"));
    const QString path = QFileDialog::getSaveFileName(host_.window_widget(), QStringLiteral("Export Service History"), suggested,
                                                      QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty())
        return;
    file_places::chosen(path);
    // Every record of the pack, not only those read into the table: read
    // and written on the history thread.
    struct Exported {
        std::size_t records = 0;
        QString failure;
    };
    read_then_show(
        host_.shared(),
        [serial, path](servicebook::History& history) {
            Exported exported;
            std::string csv = servicebook::csv_header() + "\n";
            servicebook::HistoryFilter filter;
            filter.serial_number = serial;
            history.list(filter, [&](const servicebook::HistoryEntry& entry) {
                csv += servicebook::csv_row(entry);
                csv += '\n';
                ++exported.records;
            });
            try {
                cellgate::OutputFile(file_path(path)).commit(csv);
            } catch (const std::exception& error) {
                exported.failure = QString::fromStdString(error.what());
            }
            return exported;
        },
        [this, path](Exported exported) {
            QLabel& status = *label_history_status_;
            if (exported.failure.isEmpty()) {
                status.setText(QStringLiteral("Exported %1 records to %2.").arg(exported.records).arg(shown_path(path)));
                return;
            }
            status.setText(QStringLiteral("The service history was not exported (%1).").arg(exported.failure));
            // The box comes after the handoff, which the history thread waits for.
            QWidget* root = host_.window_widget();
            QTimer::singleShot(0, root, [root, failure = exported.failure] {
                show_error(root, QStringLiteral("History Not Exported"),
                           QStringLiteral("The service history was not exported."), failure);
            });
        });
}

void HistoryTab::save_stored_log()
{
    const servicebook::HistoryEntry* chosen = selected();
    if (chosen == nullptr || !chosen->log_size)
        return;
    const servicebook::HistoryEntry entry = *chosen;
    const bool verbose = entry.operation == cellgate::operation_name(cellgate::Operation::Lverb);
    const QString suggested = file_places::start_at(
        default_log_name(entry.serial_number.value_or(std::string()), local_time(entry.started_at), verbose));
    const QString path = QFileDialog::getSaveFileName(host_.window_widget(), QStringLiteral("Save Stored Log"), suggested,
                                                      QStringLiteral("Log files (*.log);;All files (*)"));
    if (path.isEmpty())
        return;
    file_places::chosen(path);
    host_.shared()->history->post([this, shared = host_.shared(), id = entry.id, path](
                                      const std::shared_ptr<servicebook::History>& history) {
        QString done;
        QString failure;
        try {
            if (!history)
                throw servicebook::HistoryError(shared->history->state().store, shared->history->state().reason);
            const std::optional<std::string> log = history->stored_log(id);
            if (!log)
                throw tellwire::Error("the record holds no log");
            cellgate::OutputFile(file_path(path)).commit(*log);
            done = QStringLiteral("Saved %1 bytes to %2.").arg(log->size()).arg(shown_path(path));
        } catch (const servicebook::HistoryError& error) {
            shared->history->broken(error);
            failure = QString::fromStdString(error.what());
        } catch (const std::exception& error) {
            failure = QString::fromStdString(error.what());
        }
        detail::ServiceShared* state = shared.get();
        try {
            state->handoff->run([this, state, &done, &failure] {
                if (!state->window)
                    return;  // and this tab with it
                // Not a box: the history thread waits for this, and others for it.
                label_history_status_->setText(
                    failure.isEmpty() ? done
                                      : QStringLiteral("The stored log was not saved (%1). Choose another file, or "
                                                       "try again once the store is mended.")
                                            .arg(failure));
                // The box comes after the handoff, which the history thread waits for.
                if (!failure.isEmpty()) {
                    QWidget* root = host_.window_widget();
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
