// SPDX-License-Identifier: Apache-2.0
#include "history_model.hpp"

#include <QDateTime>

#include "history_text.hpp"
#include "tellwire/text.hpp"
#include "widgets.hpp"

namespace servicepane {

namespace {

QString shown(const std::string& text)
{
    return QString::fromStdString(tellwire::escape_for_display(text));
}

QString shown(const std::optional<std::string>& text)
{
    return text ? shown(*text) : QString();
}

QString local_time(servicebook::HistoryTime time)
{
    return QDateTime::fromMSecsSinceEpoch(
               std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count())
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString cell(const servicebook::HistoryEntry& entry, int column)
{
    switch (column) {
    case HistoryModel::Started: return local_time(entry.started_at);
    case HistoryModel::Kind: return operation_text(entry.operation);
    case HistoryModel::Outcome: return outcome_text(entry.outcome);
    // Not a pack's text: a backslash in it is a path's own.
    case HistoryModel::Port: return QString::fromStdString(tellwire::display_text(entry.port));
    case HistoryModel::Firmware: return shown(entry.firmware);
    case HistoryModel::Details: return details_text(entry);
    case HistoryModel::Message: return QString::fromStdString(tellwire::display_text(entry.message));
    case HistoryModel::User: return shown(entry.os_user);
    case HistoryModel::Tool: return shown(entry.tool_version);
    default: return {};
    }
}

}  // namespace

HistoryModel::HistoryModel(Fetch fetch, QObject* parent) : QAbstractTableModel(parent), fetch_(std::move(fetch)) {}

void HistoryModel::show(const std::string& serial, std::vector<servicebook::HistoryEntry> rows, bool more)
{
    beginResetModel();
    serial_ = serial;
    rows_ = std::move(rows);
    more_ = more;
    fetching_ = false;
    endResetModel();
}

void HistoryModel::add_page(const std::string& serial, const servicebook::ListingPlace& after,
                            std::vector<servicebook::HistoryEntry> rows, bool more)
{
    if (serial != serial_ || rows_.empty() || rows_.back().id != after.id)
        return;
    fetching_ = false;
    more_ = more;
    if (rows.empty())
        return;
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
}

int HistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMNS;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const servicebook::HistoryEntry& entry = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole)
        return cell(entry, index.column());
    // A cell's whole text, which a narrow column cuts; as plain text, never
    // read as markup, whatever a pack sent.
    if (role == Qt::ToolTipRole)
        return widgets::plain_tooltip(cell(entry, index.column()));
    return {};
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QString titles[COLUMNS] = {
        QStringLiteral("Started"), QStringLiteral("Operation"), QStringLiteral("Outcome"),
        QStringLiteral("Port"),    QStringLiteral("Firmware"),  QStringLiteral("Details"),
        QStringLiteral("Message"), QStringLiteral("User"),      QStringLiteral("Tool")};
    return section >= 0 && section < COLUMNS ? titles[section] : QVariant();
}

bool HistoryModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && more_ && !fetching_ && !rows_.empty();
}

void HistoryModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    fetching_ = true;
    const servicebook::HistoryEntry& last = rows_.back();
    fetch_(serial_, servicebook::ListingPlace{last.started_at, last.id});
}

}  // namespace servicepane
