// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QAbstractTableModel>

#include "servicebook/history.hpp"
#include "servicepane/servicepane_export.h"

namespace servicepane {

// A pack's service history records as the History tab's table shows them,
// newest first: the rows read so far, a page at a time as the table scrolls
// to their end, so that a pack of any number of records shows its first at
// once and holds only the records looked at. Reading a page is the owner's
// (`fetch`, which must not block: the store is read off the UI thread), and
// its rows come back through add_page.
class SERVICEPANE_EXPORT HistoryModel final : public QAbstractTableModel {
public:
    enum Column { Started, Kind, Outcome, Port, Firmware, Details, Message, User, Tool, COLUMNS };

    // The rows a page holds; a page read with one more tells whether there are more.
    static constexpr int PAGE = 200;

    // Asked for the page of `serial` after the row `after`.
    using Fetch = std::function<void(const std::string& serial, const servicebook::ListingPlace& after)>;
    explicit HistoryModel(Fetch fetch, QObject* parent = nullptr);

    // The first page of `serial`'s records; `more` when there are others.
    void show(const std::string& serial, std::vector<servicebook::HistoryEntry> rows, bool more);
    // A later page, asked for by fetchMore; one for a pack no longer shown,
    // or for a place the rows have left, is dropped.
    void add_page(const std::string& serial, const servicebook::ListingPlace& after,
                  std::vector<servicebook::HistoryEntry> rows, bool more);

    const std::string& serial() const { return serial_; }
    const std::vector<servicebook::HistoryEntry>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    Fetch fetch_;
    std::string serial_;
    std::vector<servicebook::HistoryEntry> rows_;
    bool more_ = false;
    bool fetching_ = false;  // a page is on its way
};

}  // namespace servicepane
