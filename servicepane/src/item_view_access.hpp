// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <map>

#include <QAccessible>
#include <QAccessibleWidget>

#include "item_view_grid.hpp"

class QAbstractItemView;

namespace servicepane {

// Gives every table and list view of the program the interface below, in
// place of Qt's own. Once is enough; more calls do nothing.
void serve_item_views_to_readers();

// A table or list view as a screen reader meets it: its cells are
// ItemViewCells, which follow the view's visibility (Qt's judge only by
// their place in the view), and a child asked for past the end, as by a
// reader that kept a count from before the table shrank, is none, without a
// warning. The view tells readers of its model's changes itself.
class ItemViewAccess final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit ItemViewAccess(QAbstractItemView& view);
    ~ItemViewAccess() override;

    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override { return static_cast<int>(selectedColumns().size()); }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override;
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override;
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

private:
    QAbstractItemView& view() const;
    QAccessibleInterface* cell(const item_view_grid::Place& place) const;
    QModelIndexList selected_items() const;
    bool select_line(int line, Qt::Orientation orientation, bool select);
    // Files each cell made so far under the place it has now, and deletes
    // those whose item or section has gone.
    void sort_cells() const;

    mutable std::map<item_view_grid::Place, QAccessible::Id> cells_;
};

}  // namespace servicepane
