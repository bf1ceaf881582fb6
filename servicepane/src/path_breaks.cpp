// SPDX-License-Identifier: Apache-2.0
#include "path_breaks.hpp"

namespace servicepane {

QString with_breaks_at_separators(const QString& path)
{
    constexpr QChar ZERO_WIDTH_SPACE(0x200B);
    QString out;
    out.reserve(path.size() + path.size() / 8);
    for (qsizetype i = 0; i < path.size(); ++i) {
        out += path[i];
        if (path[i] == QLatin1Char('\\') && i + 1 < path.size())
            out += ZERO_WIDTH_SPACE;
    }
    return out;
}

}  // namespace servicepane
