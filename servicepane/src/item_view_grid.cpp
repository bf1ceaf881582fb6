// SPDX-License-Identifier: Apache-2.0
#include "item_view_grid.hpp"

#include <QHeaderView>
#include <QListView>
#include <QTableView>

namespace servicepane::item_view_grid {

namespace {

// The corner and the row headers take a column, the column headers a row.
int header_lines(const QAbstractItemView& view)
{
    return is_table(view) ? 1 : 0;
}

int grid_columns(const QAbstractItemView& view)
{
    // A table of 3 columns thus has grid rows 4 wide, the first of them for the row header; a
    // list's are 1 wide.
    return columns(view) + header_lines(view);
}

}  // namespace

bool is_table(const QAbstractItemView& view)
{
    return qobject_cast<const QTableView*>(&view) != nullptr;
}

int rows(const QAbstractItemView& view)
{
    const QAbstractItemModel* model = view.model();
    return model ? model->rowCount(view.rootIndex()) : 0;
}

int columns(const QAbstractItemView& view)
{
    const QAbstractItemModel* model = view.model();
    if (!model)
        return 0;
    // A list shows one column of its model. If the model has too few columns to include it, the
    // list has none, and so no children either.
    if (const auto* list = qobject_cast<const QListView*>(&view))
        return list->modelColumn() < model->columnCount(view.rootIndex()) ? 1 : 0;
    return model->columnCount(view.rootIndex());
}

int child_count(const QAbstractItemView& view)
{
    if (!view.model())
        return 0;
    // A table of 2 rows and 3 columns has (2 + 1) * (3 + 1) = 12 children, hidden headers counted.
    return (rows(view) + header_lines(view)) * grid_columns(view);
}

std::optional<Place> place_of(const QAbstractItemView& view, int child)
{
    // This also keeps the division below from a zero width: a list without its column has no
    // children, so every number is turned away here.
    if (child < 0 || child >= child_count(view))
        return std::nullopt;
    const int headers = header_lines(view);
    // In a table of 3 columns, child 6 is at 6 / 4 - 1 = row 0 and 6 % 4 - 1 = column 1. Child 2
    // gives row -1, a column header, and child 4 gives column -1, a row header.
    const int row = child / grid_columns(view) - headers;
    const int column = child % grid_columns(view) - headers;
    if (row < 0 && column < 0)
        return Place{Kind::Corner, 0, 0};
    if (row < 0)
        return Place{Kind::ColumnHeader, 0, column};
    if (column < 0)
        return Place{Kind::RowHeader, row, 0};
    return Place{Kind::Item, row, column};
}

int child_index(const QAbstractItemView& view, const Place& place)
{
    // The inverse of place_of() for a child number: row 0, column 1 of 3 gives (0 + 1) * 4 + 1 + 1
    // = 6. The place is not checked against the model.
    const int headers = header_lines(view);
    switch (place.kind) {
    case Kind::Corner: return 0;
    case Kind::ColumnHeader: return place.column + headers;
    case Kind::RowHeader: return (place.row + headers) * grid_columns(view);
    case Kind::Item: break;
    }
    return (place.row + headers) * grid_columns(view) + place.column + headers;
}

QModelIndex model_index(const QAbstractItemView& view, int row, int column)
{
    const QAbstractItemModel* model = view.model();
    if (!model || row < 0 || column < 0 || column >= columns(view))
        return {};
    // The caller's column is 0 for a list, and is swapped for the model column only after the
    // range check above.
    if (const auto* list = qobject_cast<const QListView*>(&view))
        column = list->modelColumn();
    return model->index(row, column, view.rootIndex());
}

std::optional<Place> place_of(const QAbstractItemView& view, const QModelIndex& index)
{
    // An index of another model, such as the source behind a proxy, or one below a different
    // parent has no place in this view, even if its row and column would fit.
    if (!index.isValid() || index.model() != view.model() || index.parent() != view.rootIndex())
        return std::nullopt;
    if (const auto* list = qobject_cast<const QListView*>(&view)) {
        if (index.column() != list->modelColumn())
            return std::nullopt;
        return Place{Kind::Item, index.row(), 0};
    }
    return Place{Kind::Item, index.row(), index.column()};
}

QHeaderView* header(const QAbstractItemView& view, Qt::Orientation orientation)
{
    const auto* table = qobject_cast<const QTableView*>(&view);
    if (!table)
        return nullptr;
    return orientation == Qt::Horizontal ? table->horizontalHeader() : table->verticalHeader();
}

}  // namespace servicepane::item_view_grid
