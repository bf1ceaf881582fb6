// SPDX-License-Identifier: Apache-2.0
#include "tab_page.hpp"

#include <algorithm>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "widgets.hpp"

namespace servicepane::tab_page {

namespace {

using namespace widgets;

constexpr int BAR_WIDTH = 300;  // as wide as the identification's
constexpr int MIN_BAR_WIDTH = 100;
constexpr int SPACING = MARGIN / 2;
// The action row close below the tabs: the page's height is for its results.
constexpr int TOP = 6;
// Room for at least the table of five strings.
constexpr int MIN_RESULT_HEIGHT = 190;

// A status text asks for the width of its text on one line, and wraps only
// in less: a progress line keeps to one line while the bar beside it gives
// up width for it, down to the bar's least.
class StatusText final : public QLabel {
public:
    using QLabel::QLabel;

    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        const int width = fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 2 * margin() +
                          SPACING;
        return {width, heightForWidth(width)};
    }
};

}  // namespace

QGridLayout* grid(QWidget& page, const QString& caption)
{
    auto* layout = new QGridLayout(&page);
    // Cells side by side on the identification area's columns: the caption
    // at its x, each control at the left of its column.
    layout->setContentsMargins(CAPTION_X, TOP, MARGIN, MARGIN / 2);
    layout->setHorizontalSpacing(0);
    layout->setVerticalSpacing(SPACING);
    layout->setColumnMinimumWidth(CAPTION_COLUMN, COLUMN_X[0] - CAPTION_X);
    for (int column = FIRST_COLUMN; column < COLUMNS - 1; ++column)
        layout->setColumnMinimumWidth(column, COLUMN_X[1] - COLUMN_X[0]);
    layout->setColumnStretch(COLUMNS - 1, 1);
    layout->setRowMinimumHeight(ACTION_ROW, ROW_PITCH - SPACING);
    layout->addWidget(label(&page, caption), ACTION_ROW, CAPTION_COLUMN, Qt::AlignLeft | Qt::AlignVCenter);
    return layout;
}

void add_action(QGridLayout& grid, QWidget* widget, int column, int span)
{
    grid.addWidget(widget, ACTION_ROW, column, 1, span, Qt::AlignLeft | Qt::AlignVCenter);
}

StatusRow add_status_row(QWidget& page, QGridLayout& grid)
{
    StatusRow row;
    row.text = new StatusText(&page);
    style_label(*row.text);
    row.text->setWordWrap(true);
    row.text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The text has its line first; the bar takes what is left up to its
    // width, and the text the rest.
    row.bar = new QProgressBar(&page);
    row.bar->setTextVisible(false);
    row.bar->setMinimumWidth(MIN_BAR_WIDTH);
    row.bar->setMaximumWidth(BAR_WIDTH);
    row.bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row.bar->hide();
    row.stop = button(&page, QStringLiteral("Stop"), QStringLiteral("Stop before the next command (Esc)"));
    row.stop->hide();
    auto* line = new QHBoxLayout;
    line->setSpacing(SPACING);
    line->addWidget(row.text, 0, Qt::AlignTop);
    line->addWidget(row.bar, 0, Qt::AlignTop);
    line->addWidget(row.stop, 0, Qt::AlignTop);
    grid.addLayout(line, STATUS_ROW, FIRST_COLUMN, 1, COLUMNS - FIRST_COLUMN);
    grid.setRowMinimumHeight(STATUS_ROW, ROW_PITCH - SPACING);
    return row;
}

QLabel* add_note(QWidget& page, QGridLayout& grid, const QString& text)
{
    QLabel* note = label(&page, text);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    grid.addWidget(note, RESULT_ROW, FIRST_COLUMN, 1, COLUMNS - FIRST_COLUMN);
    grid.setRowStretch(RESULT_ROW + 1, 1);
    return note;
}

void add_results(QGridLayout& grid, QWidget* results, int column)
{
    results->setMinimumHeight(MIN_RESULT_HEIGHT);
    grid.addWidget(results, RESULT_ROW, column, 1, COLUMNS - column);
    grid.setRowStretch(RESULT_ROW, 1);
}

}  // namespace servicepane::tab_page
