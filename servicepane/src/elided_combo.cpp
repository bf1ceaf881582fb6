// SPDX-License-Identifier: Apache-2.0
#include "elided_combo.hpp"

#include <algorithm>

#include <QComboBox>
#include <QEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace servicepane {

namespace {

class ElidingPainter final : public QObject {
public:
    ElidingPainter(QComboBox& combo, QObject* owner) : QObject(owner), combo_(combo) { combo.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &combo_ || event->type() != QEvent::Paint)
            return false;
        // What QComboBox::paintEvent draws, with the text elided.
        QStylePainter painter(&combo_);
        QStyleOptionComboBox option;
        option.initFrom(&combo_);
        option.editable = false;
        option.frame = combo_.hasFrame();
        option.subControls = QStyle::SC_All;
        option.currentIcon = combo_.itemIcon(combo_.currentIndex());
        option.iconSize = combo_.iconSize();
        const QRect field =
            combo_.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo_);
        const QString gone = combo_.property(GONE_PROPERTY).toBool() ? QStringLiteral(" (gone)") : QString();
        const int width = std::max(0, field.width() - combo_.fontMetrics().horizontalAdvance(gone));
        option.currentText = combo_.fontMetrics().elidedText(combo_.currentText(), Qt::ElideMiddle, width) + gone;
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
        return true;
    }

private:
    QComboBox& combo_;
};

}  // namespace

void elide_in_the_middle(QComboBox& combo, QObject* owner)
{
    new ElidingPainter(combo, owner);
}

}  // namespace servicepane
