// SPDX-License-Identifier: Apache-2.0
#include "servicepane/history_lines.hpp"

#include <algorithm>
#include <utility>

#include <QLabel>
#include <QPushButton>

#include "framewell/base_application.hpp"
#include "widgets.hpp"

namespace servicepane {

namespace {

// Below the capacity's row.
constexpr int LAST_UPDATE_Y = 260;
constexpr int HISTORY_PROBLEM_Y = 286;
constexpr int HISTORY_PROBLEM_LINES = 2;

}  // namespace

HistoryLines::HistoryLines(QWidget& header, QObject* receiver, std::function<void()> retry) : header_(header)
{
    using namespace widgets;
    label_last_update = label(&header);
    label_history_problem = label(&header);
    // Lines the technician must not miss.
    for (QLabel* line : {label_last_update, label_history_problem}) {
        line->setWordWrap(true);
        line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        framewell::set_style(*line, framewell::STYLE_WARNING);
        line->hide();
    }
    button_history_retry = button(&header, QStringLiteral("Try Again"), QStringLiteral("Open the service history again"));
    button_history_retry->hide();
    QObject::connect(button_history_retry, &QPushButton::clicked, receiver, std::move(retry));
}

void HistoryLines::show_last_update(const QString& text)
{
    label_last_update->setText(text);
    label_last_update->setVisible(!text.isEmpty());
    lay_out();
}

void HistoryLines::show_problem(const QString& text, bool retry, bool retry_enabled)
{
    if (!text.isEmpty())
        label_history_problem->setText(text);
    label_history_problem->setVisible(!text.isEmpty());
    button_history_retry->setVisible(retry);
    button_history_retry->setEnabled(retry_enabled);
    lay_out();
}

void HistoryLines::lay_out()
{
    using namespace widgets;
    const int right = header_.width() - MARGIN;
    if (label_last_update->isVisibleTo(&header_)) {
        const int width = std::max(1, right - COLUMN_X[0]);
        label_last_update->setGeometry(COLUMN_X[0], LAST_UPDATE_Y, width, label_last_update->heightForWidth(width));
    }
    button_history_retry->adjustSize();
    button_history_retry->move(right - button_history_retry->width(), HISTORY_PROBLEM_Y - BUTTON_RAISE);
    const int text_right = button_history_retry->isVisibleTo(&header_) ? button_history_retry->x() - MARGIN / 2 : right;
    const int width = std::max(1, text_right - CAPTION_X);
    label_history_problem->setGeometry(
        CAPTION_X, HISTORY_PROBLEM_Y, width,
        std::min(label_history_problem->heightForWidth(width),
                 HISTORY_PROBLEM_LINES * label_history_problem->fontMetrics().lineSpacing() + 2));
}

}  // namespace servicepane
