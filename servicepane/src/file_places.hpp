// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

// Where the window's file choosers start: in the folder of the file last
// chosen or saved, kept for the next start, else in the Documents folder.
namespace servicepane::file_places {

// The path a chooser starts on: `name` in that folder (empty: the folder).
QString start_at(const QString& name = {});

// `path` was chosen: its folder is where the next chooser starts.
void chosen(const QString& path);

}  // namespace servicepane::file_places
