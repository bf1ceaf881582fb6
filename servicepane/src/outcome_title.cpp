// SPDX-License-Identifier: Apache-2.0
#include "outcome_title.hpp"

namespace servicepane {

QString outcome_title(Operation operation, bool stopped)
{
    return QString::fromLatin1(cellgate::operation_info(operation).title) +
           (stopped ? QStringLiteral(" Stopped") : QStringLiteral(" Failed"));
}

}  // namespace servicepane
