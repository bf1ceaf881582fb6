// SPDX-License-Identifier: Apache-2.0
#pragma once

class QTabWidget;
class QWidget;

namespace servicepane {

// A tab widget whose tab bar is as tall as its top-right corner widget
// needs. QTabWidget gives a corner widget no more height than its tab bar
// has, and the tabs of the Windows styles are lower than the shell's buttons
// beside them: their text was cut at the top.
QTabWidget* tabs_with_corner_room(QWidget* parent);

}  // namespace servicepane
