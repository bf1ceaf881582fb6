// SPDX-License-Identifier: Apache-2.0
#include "item_view_cell.hpp"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QTableView>
#include <QWindow>

namespace servicepane {

using item_view_grid::Kind;
using item_view_grid::Place;

namespace {

// What the model gives for a reader, else what it shows.
QString spoken(const QVariant& for_reader, const QVariant& shown)
{
    // An unset role gives an invalid variant, which turns into an empty string, so a model without
    // a text for readers falls through to what it shows.
    const QString text = for_reader.toString();
    return text.isEmpty() ? shown.toString() : text;
}

QRect global(const QWidget& widget, const QRect& local)
{
    // A null rectangle stays null; moved, it would gain a position on the screen. Otherwise only
    // the origin shifts: a local (10, 20) in a widget whose corner is at (300, 400) becomes (310,
    // 420), size unchanged.
    return local.isNull() ? QRect() : local.translated(widget.mapToGlobal(QPoint(0, 0)));
}

Qt::Orientation orientation_of(Kind kind)
{
    return kind == Kind::ColumnHeader ? Qt::Horizontal : Qt::Vertical;
}

}  // namespace

// An item is held by a persistent index, which the model keeps up to date as rows move. A header
// is held by its bare section number, which stays the same whatever is inserted before it. The
// corner needs neither.
ItemViewCell::ItemViewCell(QAbstractItemView& view, const Place& place)
    : view_(&view),
      kind_(place.kind),
      index_(place.kind == Kind::Item ? item_view_grid::model_index(view, place.row, place.column) : QModelIndex()),
      section_(place.kind == Kind::ColumnHeader ? place.column : place.row)
{
}

std::optional<Place> ItemViewCell::place() const
{
    // The view pointer clears itself when the view is destroyed, and a view may be without a
    // model; in both cases the cell has no place.
    if (!view_ || !view_->model())
        return std::nullopt;
    switch (kind_) {
    case Kind::Item: return item_view_grid::place_of(*view_, item());
    case Kind::Corner: return Place{Kind::Corner, 0, 0};
    case Kind::ColumnHeader:
        // With 5 columns left, the cell of section 4 still has its place and that of section 5 has
        // none.
        if (section_ < item_view_grid::columns(*view_))
            return Place{kind_, 0, section_};
        return std::nullopt;
    case Kind::RowHeader:
        if (section_ < item_view_grid::rows(*view_))
            return Place{kind_, section_, 0};
        return std::nullopt;
    }
    return std::nullopt;
}

bool ItemViewCell::isValid() const
{
    // Besides answering the reader, this is the guard for the methods below: true means that both
    // the view and its model are there to be used.
    return place().has_value();
}

QWindow* ItemViewCell::window() const
{
    return view_ ? view_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* ItemViewCell::parent() const
{
    // The parent is asked for each time instead of being kept, so the cell holds no pointer to it
    // that could go stale. With the view gone the query gets null and gives null.
    return QAccessible::queryAccessibleInterface(view_.data());
}

QString ItemViewCell::text(QAccessible::Text t) const
{
    if (!isValid())
        return {};
    const QAbstractItemModel& model = *view_->model();
    switch (kind_) {
    case Kind::Item:
        if (t == QAccessible::Name)
            return spoken(item().data(Qt::AccessibleTextRole), item().data(Qt::DisplayRole));
        if (t == QAccessible::Description)
            return item().data(Qt::AccessibleDescriptionRole).toString();
        return {};
    case Kind::ColumnHeader:
    case Kind::RowHeader:
        // A header has a name only; every other kind of text is empty for it.
        if (t != QAccessible::Name)
            return {};
        return spoken(model.headerData(section_, orientation_of(kind_), Qt::AccessibleTextRole),
                      model.headerData(section_, orientation_of(kind_), Qt::DisplayRole));
    case Kind::Corner: break;
    }
    return {};
}

void ItemViewCell::setText(QAccessible::Text t, const QString& text)
{
    // A reader may change only what the user could edit: the name of a living item whose flags
    // allow it. The text goes to the model's edit role, the default of setData().
    if (kind_ == Kind::Item && t == QAccessible::Name && isValid() && (item().flags() & Qt::ItemIsEditable))
        view_->model()->setData(item(), text);
}

QRect ItemViewCell::rect() const
{
    if (!isValid())
        return {};
    // An item's rectangle is relative to the viewport, not to the view, whose headers and frame
    // lie outside it.
    if (kind_ == Kind::Item)
        return global(*view_->viewport(), view_->visualRect(item()));
    // Only a table's grid has header and corner places, so both headers exist from here on.
    QHeaderView* columns = item_view_grid::header(*view_, Qt::Horizontal);
    QHeaderView* rows = item_view_grid::header(*view_, Qt::Vertical);
    switch (kind_) {
    case Kind::ColumnHeader:
        // The header gives the section's position as scrolled and reordered, so only the other
        // axis is filled in by hand: from 0 over the header's full height.
        return global(*columns, QRect(columns->sectionViewportPosition(section_), 0, columns->sectionSize(section_),
                                      columns->height()));
    case Kind::RowHeader:
        return global(*rows,
                      QRect(0, rows->sectionViewportPosition(section_), rows->width(), rows->sectionSize(section_)));
    case Kind::Corner:
        // The corner is reckoned back from the viewport. With the viewport at (40, 24), a row
        // header 40 wide and a column header 24 high, it is 40 by 24 at (0, 0).
        return global(*view_, QRect(view_->viewport()->x() - rows->width(), view_->viewport()->y() - columns->height(),
                                    rows->width(), columns->height()));
    case Kind::Item: break;
    }
    return {};
}

QAccessible::Role ItemViewCell::role() const
{
    switch (kind_) {
    case Kind::Item: return item_view_grid::is_table(*view_) ? QAccessible::Cell : QAccessible::ListItem;
    case Kind::ColumnHeader: return QAccessible::ColumnHeader;
    case Kind::RowHeader: return QAccessible::RowHeader;
    case Kind::Corner: return QAccessible::PushButton;
    }
    return QAccessible::Cell;
}

bool ItemViewCell::view_shown() const
{
    // A view on a page that is not shown is not visible either, though its own hidden flag is
    // unset.
    return view_ && view_->isVisible();
}

bool ItemViewCell::header_shown() const
{
    const QHeaderView* columns = item_view_grid::header(*view_, Qt::Horizontal);
    const QHeaderView* rows = item_view_grid::header(*view_, Qt::Vertical);
    switch (kind_) {
    case Kind::ColumnHeader: return columns && columns->isVisible();
    case Kind::RowHeader: return rows && rows->isVisible();
    // The corner is where the two headers meet, so hiding either one hides it too.
    case Kind::Corner: return columns && rows && columns->isVisible() && rows->isVisible();
    case Kind::Item: break;
    }
    return true;
}

QAccessible::State ItemViewCell::state() const
{
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    // The view's visibility is tested first, since geometry alone would still place the cells of a
    // hidden page on screen. An empty rectangle intersects nothing, so an item without an area
    // reads as invisible through the last test.
    if (!view_shown()) {
        state.invisible = true;
        state.offscreen = true;
    } else if (kind_ != Kind::Item && !header_shown()) {
        state.invisible = true;
    } else if (const QRect shown = global(*view_, view_->rect()); !shown.intersects(rect())) {
        state.invisible = true;  // scrolled out of view
    }
    if (kind_ != Kind::Item)
        return state;

    const QItemSelectionModel* selection = view_->selectionModel();
    state.selected = selection && selection->isSelected(item());
    // The current index outlives the hiding of its page, so without the visibility test a cell on
    // a hidden page would still claim the focus.
    state.focused = view_shown() && selection && selection->currentIndex() == item();
    const QVariant check = item().data(Qt::CheckStateRole);
    state.checked = check.toInt() == Qt::Checked;
    const Qt::ItemFlags flags = item().flags();
    // The flag alone is not enough: an item may be user-checkable and yet give no check state, and
    // then no check box is drawn.
    state.checkable = (flags & Qt::ItemIsUserCheckable) && check.isValid();
    if (flags & Qt::ItemIsSelectable) {
        state.selectable = true;
        state.focusable = true;
        state.multiSelectable = view_->selectionMode() == QAbstractItemView::MultiSelection;
        state.extSelectable = view_->selectionMode() == QAbstractItemView::ExtendedSelection;
    }
    return state;
}

void* ItemViewCell::interface_cast(QAccessible::InterfaceType type)
{
    // The casts matter: with several base classes each interface sits at its own address within
    // the object, so a plain `this` would be read wrongly through the void pointer.
    if (type == QAccessible::TableCellInterface && kind_ == Kind::Item)
        return static_cast<QAccessibleTableCellInterface*>(this);
    if (type == QAccessible::ActionInterface && (kind_ == Kind::Item || kind_ == Kind::Corner))
        return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

bool ItemViewCell::isSelected() const
{
    return isValid() && view_->selectionModel() && view_->selectionModel()->isSelected(item());
}

QAccessibleInterface* ItemViewCell::sibling(const Place& place) const
{
    QAccessibleInterface* table = parent();
    // Going through the parent's child() yields the cell that the parent owns, so nothing made
    // here needs deleting.
    return table ? table->child(item_view_grid::child_index(*view_, place)) : nullptr;
}

QList<QAccessibleInterface*> ItemViewCell::columnHeaderCells() const
{
    if (!isValid() || !item_view_grid::is_table(*view_))
        return {};
    if (QAccessibleInterface* header = sibling(Place{Kind::ColumnHeader, 0, columnIndex()}))
        return {header};
    return {};
}

QList<QAccessibleInterface*> ItemViewCell::rowHeaderCells() const
{
    if (!isValid() || !item_view_grid::is_table(*view_))
        return {};
    if (QAccessibleInterface* header = sibling(Place{Kind::RowHeader, rowIndex(), 0}))
        return {header};
    return {};
}

int ItemViewCell::columnIndex() const
{
    const std::optional<Place> now = place();
    // The place is worked out anew on each call, so the answer follows inserted and removed lines.
    // In a list the column is 0, whichever model column it shows.
    return now ? now->column : -1;
}

int ItemViewCell::rowIndex() const
{
    const std::optional<Place> now = place();
    return now ? now->row : -1;
}

int ItemViewCell::columnExtent() const
{
    const auto* table = qobject_cast<const QTableView*>(view_.data());
    // Spans exist in table views only; a list item, or a cell whose item has gone, covers one
    // column.
    return table && isValid() ? table->columnSpan(item().row(), item().column()) : 1;
}

int ItemViewCell::rowExtent() const
{
    const auto* table = qobject_cast<const QTableView*>(view_.data());
    return table && isValid() ? table->rowSpan(item().row(), item().column()) : 1;
}

QStringList ItemViewCell::actionNames() const
{
    if (kind_ == Kind::Corner)
        return {pressAction()};
    return {toggleAction(), setFocusAction()};
}

void ItemViewCell::doAction(const QString& action)
{
    if (!isValid())
        return;
    if (kind_ == Kind::Corner) {
        const auto* table = qobject_cast<const QTableView*>(view_.data());
        // Pressing the corner selects everything, as a click on it does, and likewise only while
        // the table has the button enabled.
        if (action == pressAction() && table && table->isCornerButtonEnabled())
            view_->selectAll();
        return;
    }
    QItemSelectionModel* selection = view_->selectionModel();
    if (!selection)
        return;
    if (action == setFocusAction()) {
        // The current item is set before the view takes the focus, so that the focus arrives on
        // this item and not on the one that was current before.
        view_->setCurrentIndex(item());
        view_->setFocus(Qt::OtherFocusReason);
    } else if (action == toggleAction() && view_->selectionMode() != QAbstractItemView::NoSelection) {
        QItemSelectionModel::SelectionFlags how =
            isSelected() ? QItemSelectionModel::Deselect : QItemSelectionModel::Select;
        // The selection model does not know the view's behavior, so it is passed along here: in a
        // view that selects by rows, toggling one cell of row 3 selects or deselects the whole of
        // row 3.
        if (view_->selectionBehavior() == QAbstractItemView::SelectRows)
            how |= QItemSelectionModel::Rows;
        else if (view_->selectionBehavior() == QAbstractItemView::SelectColumns)
            how |= QItemSelectionModel::Columns;
        // Nor does it enforce single selection. With row 2 selected, toggling row 5 must clear
        // first, or both would stay selected. Deselecting needs no clearing.
        if (view_->selectionMode() == QAbstractItemView::SingleSelection && !isSelected())
            how |= QItemSelectionModel::Clear;
        selection->select(item(), how);
    }
}

}  // namespace servicepane
