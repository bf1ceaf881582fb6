// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// The grid and the widget kinds of the identification area, for the rest of
// the window to follow.
namespace servicepane::widgets {

inline constexpr int CAPTION_X = 20;
inline constexpr int COLUMN_X[] = {200, 370, 540, 710};
inline constexpr int ROW_PITCH = 40;
// Within a row a caption sits at the row's y, a field one pixel and a button
// three pixels above it ("Select Serial Port:" at 100, its combo box at 99,
// "R" at 97).
inline constexpr int FIELD_RAISE = 1;
inline constexpr int BUTTON_RAISE = 3;
inline constexpr int MARGIN = 20;
// The console panel, below the service area while it is open.
inline constexpr int CONSOLE_HEIGHT = 240;

// A label or a button in the shell's styles. Buttons press on Enter while
// focused, as a technician expects of any button.
QLabel* label(QWidget* parent, const QString& text = {});
// What `label` gives a label made elsewhere.
void style_label(QLabel& label);
QPushButton* button(QWidget* parent, const QString& text, const QString& tooltip = {});

// Sizes `widget` to its contents and shows it with its top-left corner at (x, y).
void place(QWidget& widget, int x, int y);

// `text` as a tooltip shows it, character for character: Qt takes a tooltip
// that looks like markup for rich text, and the pack's texts are never markup.
QString plain_tooltip(const QString& text);

// "Download the 32 log records (Ctrl+L)".
QString with_shortcut(const QString& tooltip, const QString& keys);

}  // namespace servicepane::widgets
