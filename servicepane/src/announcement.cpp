// SPDX-License-Identifier: Apache-2.0
#include "announcement.hpp"

#include <QAccessible>
#include <QLabel>

namespace servicepane {

void announce(QLabel& label)
{
    if (label.text().isEmpty())
        return;
    QAccessibleEvent alert(&label, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

}  // namespace servicepane
