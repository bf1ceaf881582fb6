// SPDX-License-Identifier: Apache-2.0
#include "chosen_path.hpp"

#include <QDir>

#include "frame/utf8_path.hpp"

namespace servicepane {

QString shown_path(const QString& chosen)
{
    return QDir::toNativeSeparators(chosen);
}

std::string path_text(const QString& chosen)
{
    return shown_path(chosen).toStdString();
}

std::filesystem::path file_path(const QString& chosen)
{
    return frame::path_from_utf8(path_text(chosen));
}

}  // namespace servicepane
