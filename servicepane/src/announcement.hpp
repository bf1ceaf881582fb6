// SPDX-License-Identifier: Apache-2.0
#pragma once

class QLabel;

namespace servicepane {

// Tells a screen reader what `label` now says. A reader speaks a changed
// text only of the control that has the focus, and a job's outcome lands in
// a status text that has none; an alert makes it speak that text (its name)
// and its description, as it speaks a box that opens.
void announce(QLabel& label);

}  // namespace servicepane
