// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QAccessibleInterface>
#include <QPersistentModelIndex>
#include <QPointer>

#include "item_view_grid.hpp"

class QAbstractItemView;

namespace servicepane {

// One child of an item view as a screen reader meets it: an item, a header
// section or a table's corner. It says it is on screen only while its view
// is shown (a page not shown hides it, wherever it would sit), and focused
// only then; otherwise it reads as Qt's own cells do: the item's text,
// selection, check state, its headers, and the actions to select it and to
// go to it. Made and deleted by its view's interface.
class ItemViewCell final : public QAccessibleInterface,
                           public QAccessibleTableCellInterface,
                           public QAccessibleActionInterface {
public:
    ItemViewCell(QAbstractItemView& view, const item_view_grid::Place& place);

    // Where it is now: an item follows its row as rows come and go; none once
    // its item, or its header's section, is gone.
    std::optional<item_view_grid::Place> place() const;
    const QAbstractItemView* view() const { return view_; }

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    bool isSelected() const override;
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override;
    int columnIndex() const override;
    int rowIndex() const override;
    int columnExtent() const override;
    int rowExtent() const override;
    QAccessibleInterface* table() const override { return parent(); }

    QStringList actionNames() const override;
    void doAction(const QString& action) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    bool view_shown() const;
    bool header_shown() const;
    QModelIndex item() const { return QModelIndex(index_); }
    QAccessibleInterface* sibling(const item_view_grid::Place& place) const;

    QPointer<QAbstractItemView> view_;
    item_view_grid::Kind kind_;
    QPersistentModelIndex index_;  // an item's
    int section_ = 0;              // a header's
};

}  // namespace servicepane
