// SPDX-License-Identifier: Apache-2.0
#include "file_places.hpp"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace servicepane::file_places {

namespace {

constexpr auto LAST_FOLDER_KEY = "last_file_folder";

QString folder()
{
    const QString last = QSettings().value(QLatin1String(LAST_FOLDER_KEY)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

}  // namespace

QString start_at(const QString& name)
{
    return name.isEmpty() ? folder() : QDir(folder()).filePath(name);
}

void chosen(const QString& path)
{
    if (!path.isEmpty())
        QSettings().setValue(QLatin1String(LAST_FOLDER_KEY), QFileInfo(path).absolutePath());
}

}  // namespace servicepane::file_places
