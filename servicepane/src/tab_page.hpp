// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

#include "servicepane/tab_host.hpp"

class QGridLayout;
class QLabel;
class QPushButton;
class QWidget;

// How a service tab lays out its page: a caption and its action's controls
// on the identification area's columns, the status row below them, and
// what the action brought back below that, growing with the page.
namespace servicepane::tab_page {

inline constexpr int ACTION_ROW = 0;
inline constexpr int STATUS_ROW = 1;
inline constexpr int RESULT_ROW = 2;
// The identification area's columns, and one more that takes what is left.
inline constexpr int CAPTION_COLUMN = 0;
inline constexpr int FIRST_COLUMN = 1;
inline constexpr int COLUMNS = 6;

// The page's grid, with `caption` in its first cell.
QGridLayout* grid(QWidget& page, const QString& caption);

// A control of the action row in `column` (1 to 4), spanning `span` columns.
void add_action(QGridLayout& grid, QWidget* widget, int column, int span = 1);

// The status row, below the action row: its text, then its bar and Stop,
// which show only while the action runs.
StatusRow add_status_row(QWidget& page, QGridLayout& grid);

// A text below the status row that says what the action does.
QLabel* add_note(QWidget& page, QGridLayout& grid, const QString& text);

// What the action brought back, from `column` to the right edge; it takes
// the rest of the page.
void add_results(QGridLayout& grid, QWidget* results, int column = FIRST_COLUMN);

}  // namespace servicepane::tab_page
