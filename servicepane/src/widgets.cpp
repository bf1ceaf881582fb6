// SPDX-License-Identifier: Apache-2.0
#include "widgets.hpp"

#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

#include "framewell/base_application.hpp"

namespace servicepane::widgets {

QLabel* label(QWidget* parent, const QString& text)
{
    auto* widget = new QLabel(text, parent);
    style_label(*widget);
    return widget;
}

void style_label(QLabel& label)
{
    // Labels show the pack's and the line's texts, never markup.
    label.setTextFormat(Qt::PlainText);
    framewell::set_style(label, framewell::STYLE_LABEL);
}

QPushButton* button(QWidget* parent, const QString& text, const QString& tooltip)
{
    auto* widget = new QPushButton(text, parent);
    framewell::set_style(*widget, framewell::STYLE_BUTTON);
    widget->setAutoDefault(true);
    if (!tooltip.isEmpty())
        widget->setToolTip(tooltip);
    return widget;
}

void place(QWidget& widget, int x, int y)
{
    widget.adjustSize();
    widget.move(x, y);
    widget.show();
}

QString plain_tooltip(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

QString with_shortcut(const QString& tooltip, const QString& keys)
{
    return QStringLiteral("%1 (%2)").arg(tooltip, keys);
}

}  // namespace servicepane::widgets
