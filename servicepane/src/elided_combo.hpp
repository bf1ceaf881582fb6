// SPDX-License-Identifier: Apache-2.0
#pragma once

class QComboBox;
class QObject;

namespace servicepane {

// Draws the combo box's chosen text elided in the middle where it does not
// fit, so that names that differ only at their end (two simulated ports,
// two by-id links) still look different. The text itself is unchanged. For
// as long as `owner` exists.
// While the combo box's property GONE_PROPERTY is true, " (gone)" follows
// the text shown: the chosen port went away.
void elide_in_the_middle(QComboBox& combo, QObject* owner);

inline constexpr char GONE_PROPERTY[] = "portGone";

}  // namespace servicepane
