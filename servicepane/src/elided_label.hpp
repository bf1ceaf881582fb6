// SPDX-License-Identifier: Apache-2.0
#pragma once

class QLabel;
class QObject;

namespace servicepane {

// Draws the label's text cut at its parent's right margin, with "..." at
// the end, where it would reach further; the text itself is unchanged. So a
// long text of the pack never widens the window. For as long as `owner`
// exists.
void elide_at_parent_edge(QLabel& label, int margin, QObject* owner);

// Whether the label's text is drawn cut.
bool elided_at_parent_edge(const QLabel& label, int margin);

}  // namespace servicepane
