// SPDX-License-Identifier: Apache-2.0
#include "item_view_access.hpp"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QListView>
#include <QTableView>

#include "item_view_cell.hpp"

namespace servicepane {

using item_view_grid::Kind;
using item_view_grid::Place;

namespace {

QAccessibleInterface* item_view_interface(const QString&, QObject* object)
{
    if (qobject_cast<QTableView*>(object) || qobject_cast<QListView*>(object))
        return new ItemViewAccess(*static_cast<QAbstractItemView*>(object));
    return nullptr;
}

QAccessible::Role role_of(const QAbstractItemView& view)
{
    return item_view_grid::is_table(view) ? QAccessible::Table : QAccessible::List;
}

}  // namespace

void serve_item_views_to_readers()
{
    [[maybe_unused]] static const bool installed = [] {
        QAccessible::installFactory(item_view_interface);
        return true;
    }();
}

ItemViewAccess::ItemViewAccess(QAbstractItemView& view) : QAccessibleWidget(&view, role_of(view)) {}

ItemViewAccess::~ItemViewAccess()
{
    for (const auto& [place, id] : cells_)
        QAccessible::deleteAccessibleInterface(id);
}

QAbstractItemView& ItemViewAccess::view() const
{
    return *static_cast<QAbstractItemView*>(object());
}

QAccessibleInterface* ItemViewAccess::cell(const Place& place) const
{
    if (auto found = cells_.find(place); found != cells_.end()) {
        auto* known = static_cast<ItemViewCell*>(QAccessible::accessibleInterface(found->second));
        if (known && known->place() == place)
            return known;
        sort_cells();
        if (found = cells_.find(place); found != cells_.end())
            return QAccessible::accessibleInterface(found->second);
    }
    auto* made = new ItemViewCell(view(), place);
    if (!made->isValid()) {
        delete made;
        return nullptr;
    }
    cells_[place] = QAccessible::registerAccessibleInterface(made);
    return made;
}

void ItemViewAccess::sort_cells() const
{
    std::map<Place, QAccessible::Id> sorted;
    for (const auto& [place, id] : cells_) {
        const auto* cell = static_cast<ItemViewCell*>(QAccessible::accessibleInterface(id));
        const std::optional<Place> now = cell ? cell->place() : std::nullopt;
        // Two for one place: the one made later, for an item that moved there.
        if (now && sorted.emplace(*now, id).second)
            continue;
        if (cell)
            QAccessible::deleteAccessibleInterface(id);
    }
    cells_ = std::move(sorted);
}

QAccessibleInterface* ItemViewAccess::child(int index) const
{
    const std::optional<Place> place = item_view_grid::place_of(view(), index);
    return place ? cell(*place) : nullptr;
}

int ItemViewAccess::childCount() const
{
    return item_view_grid::child_count(view());
}

int ItemViewAccess::indexOfChild(const QAccessibleInterface* child) const
{
    const auto* cell = dynamic_cast<const ItemViewCell*>(child);
    if (!cell || cell->view() != &view())
        return -1;
    const std::optional<Place> place = cell->place();
    return place ? item_view_grid::child_index(view(), *place) : -1;
}

QAccessibleInterface* ItemViewAccess::childAt(int x, int y) const
{
    const QPoint at(x, y);
    for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        QHeaderView* header = item_view_grid::header(view(), orientation);
        if (!header || !header->isVisible() || !header->rect().contains(header->mapFromGlobal(at)))
            continue;
        const int section = header->logicalIndexAt(header->mapFromGlobal(at));
        if (section < 0)
            return nullptr;
        return cell(orientation == Qt::Horizontal ? Place{Kind::ColumnHeader, 0, section}
                                                  : Place{Kind::RowHeader, section, 0});
    }
    const QWidget& viewport = *view().viewport();
    const QPoint local = viewport.mapFromGlobal(at);
    if (!viewport.rect().contains(local))
        return nullptr;
    const std::optional<Place> place = item_view_grid::place_of(view(), view().indexAt(local));
    return place ? cell(*place) : nullptr;
}

QAccessibleInterface* ItemViewAccess::focusChild() const
{
    if (!view().hasFocus())
        return nullptr;
    const std::optional<Place> place = item_view_grid::place_of(view(), view().currentIndex());
    return place ? cell(*place) : nullptr;
}

void* ItemViewAccess::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessibleInterface* ItemViewAccess::cellAt(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return nullptr;
    return cell(Place{Kind::Item, row, column});
}

QModelIndexList ItemViewAccess::selected_items() const
{
    QModelIndexList shown;
    if (const QItemSelectionModel* selection = view().selectionModel()) {
        for (const QModelIndex& index : selection->selectedIndexes()) {
            if (item_view_grid::place_of(view(), index))
                shown << index;
        }
    }
    return shown;
}

int ItemViewAccess::selectedCellCount() const
{
    return static_cast<int>(selected_items().size());
}

QList<QAccessibleInterface*> ItemViewAccess::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    for (const QModelIndex& index : selected_items()) {
        if (QAccessibleInterface* selected = cell(*item_view_grid::place_of(view(), index)))
            cells << selected;
    }
    return cells;
}

QString ItemViewAccess::columnDescription(int column) const
{
    const QModelIndex first = item_view_grid::model_index(view(), 0, column);
    const int section = first.isValid() ? first.column() : column;
    return view().model() ? view().model()->headerData(section, Qt::Horizontal).toString() : QString();
}

QString ItemViewAccess::rowDescription(int row) const
{
    return view().model() ? view().model()->headerData(row, Qt::Vertical).toString() : QString();
}

int ItemViewAccess::columnCount() const
{
    return item_view_grid::columns(view());
}

int ItemViewAccess::rowCount() const
{
    return item_view_grid::rows(view());
}

QList<int> ItemViewAccess::selectedColumns() const
{
    QList<int> columns;
    for (int column = 0; column < columnCount(); ++column) {
        if (isColumnSelected(column))
            columns << column;
    }
    return columns;
}

QList<int> ItemViewAccess::selectedRows() const
{
    QList<int> rows;
    for (int row = 0; row < rowCount(); ++row) {
        if (isRowSelected(row))
            rows << row;
    }
    return rows;
}

bool ItemViewAccess::isColumnSelected(int column) const
{
    const QItemSelectionModel* selection = view().selectionModel();
    const QModelIndex first = item_view_grid::model_index(view(), 0, column);
    return selection && first.isValid() && selection->isColumnSelected(first.column(), view().rootIndex());
}

bool ItemViewAccess::isRowSelected(int row) const
{
    const QItemSelectionModel* selection = view().selectionModel();
    if (!selection || row < 0 || row >= rowCount())
        return false;
    if (!item_view_grid::is_table(view()))
        return selection->isSelected(item_view_grid::model_index(view(), row, 0));
    return selection->isRowSelected(row, view().rootIndex());
}

bool ItemViewAccess::select_line(int line, Qt::Orientation orientation, bool select)
{
    QAbstractItemView& v = view();
    QItemSelectionModel* selection = v.selectionModel();
    const bool row = orientation == Qt::Vertical;
    const QModelIndex first = item_view_grid::model_index(v, row ? line : 0, row ? 0 : line);
    const QModelIndex last = item_view_grid::model_index(v, row ? line : rowCount() - 1,
                                                         row ? columnCount() - 1 : line);
    if (!selection || !first.isValid() || !last.isValid() || v.selectionMode() == QAbstractItemView::NoSelection)
        return false;
    // A view that selects whole rows selects no column, and the other way.
    const auto whole = row ? QAbstractItemView::SelectRows : QAbstractItemView::SelectColumns;
    const auto across = row ? QAbstractItemView::SelectColumns : QAbstractItemView::SelectRows;
    if (v.selectionBehavior() == across)
        return false;
    // One item at a time: a line of more than one only where the view selects lines.
    if (v.selectionMode() == QAbstractItemView::SingleSelection && first != last && v.selectionBehavior() != whole)
        return false;
    QItemSelectionModel::SelectionFlags how = select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect;
    if (select && v.selectionMode() == QAbstractItemView::SingleSelection)
        how |= QItemSelectionModel::Clear;
    selection->select(QItemSelection(first, last), how);
    return true;
}

bool ItemViewAccess::selectRow(int row)
{
    return select_line(row, Qt::Vertical, true);
}

bool ItemViewAccess::selectColumn(int column)
{
    return select_line(column, Qt::Horizontal, true);
}

bool ItemViewAccess::unselectRow(int row)
{
    return select_line(row, Qt::Vertical, false);
}

bool ItemViewAccess::unselectColumn(int column)
{
    return select_line(column, Qt::Horizontal, false);
}

void ItemViewAccess::modelChange(QAccessibleTableModelChangeEvent*)
{
    sort_cells();
}

}  // namespace servicepane
