// SPDX-License-Identifier: Apache-2.0
#include "elided_label.hpp"

#include <algorithm>

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace servicepane {

namespace {

int room(const QLabel& label, int margin)
{
    const QWidget* parent = label.parentWidget();
    const int right = parent ? parent->width() - margin : label.width();
    return std::max(0, std::min(label.contentsRect().width(), right - label.x() - label.contentsMargins().left()));
}

class EdgeElider final : public QObject {
public:
    EdgeElider(QLabel& label, int margin, QObject* owner) : QObject(owner), label_(label), margin_(margin)
    {
        label.installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || label_.wordWrap() || !elided_at_parent_edge(label_, margin_))
            return false;
        QPainter painter(&label_);
        const QRect area = label_.contentsRect();
        const QString shown = label_.fontMetrics().elidedText(label_.text(), Qt::ElideRight, room(label_, margin_));
        label_.style()->drawItemText(&painter, area, int(label_.alignment()), label_.palette(), label_.isEnabled(),
                                     shown, label_.foregroundRole());
        return true;
    }

private:
    QLabel& label_;
    int margin_;
};

}  // namespace

void elide_at_parent_edge(QLabel& label, int margin, QObject* owner)
{
    new EdgeElider(label, margin, owner);
}

bool elided_at_parent_edge(const QLabel& label, int margin)
{
    return label.fontMetrics().horizontalAdvance(label.text()) > room(label, margin);
}

}  // namespace servicepane
