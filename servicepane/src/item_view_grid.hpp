// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>

#include <QModelIndex>

class QAbstractItemView;
class QHeaderView;

// The children a screen reader is given of a table or list view, one grid
// row after another. A table's first row holds its corner and its column
// headers, and each row begins with its row header, hidden ones included:
// the view numbers the child of its own accessibility events (the current
// cell) that way. A list is one column of items, its model column.
namespace servicepane::item_view_grid {

enum class Kind { Item, ColumnHeader, RowHeader, Corner };

// One child: an item at a row and column of the model, below the view's
// root; a header by its section; the corner at 0, 0.
struct Place {
    Kind kind = Kind::Item;
    int row = 0;
    int column = 0;

    friend bool operator==(const Place&, const Place&) = default;
    friend auto operator<=>(const Place&, const Place&) = default;
};

bool is_table(const QAbstractItemView& view);

// The model's rows and the columns the view shows of them.
int rows(const QAbstractItemView& view);
int columns(const QAbstractItemView& view);

int child_count(const QAbstractItemView& view);
// The place of child `child`; none past the end, also for a count a reader
// kept from before the model shrank.
std::optional<Place> place_of(const QAbstractItemView& view, int child);
int child_index(const QAbstractItemView& view, const Place& place);

// The model's index shown at `row`, `column`; invalid outside the model.
QModelIndex model_index(const QAbstractItemView& view, int row, int column);
// Where `index` is shown, if the view shows it.
std::optional<Place> place_of(const QAbstractItemView& view, const QModelIndex& index);

// A table's header along `orientation`, shown or not; none for a list.
QHeaderView* header(const QAbstractItemView& view, Qt::Orientation orientation);

}  // namespace servicepane::item_view_grid
