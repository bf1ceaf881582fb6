// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <filesystem>
#include <string>

#include <QString>

// A path the window was given by a file dialog, which writes / on every
// system, as the rest of the programs take it.
namespace servicepane {

// As the system writes it (C:\Users\...), for what the window shows.
QString shown_path(const QString& chosen);
// The same in UTF-8, as cellgate names a source (PageImage::read).
std::string path_text(const QString& chosen);
// The same as a path to open, never read through Windows' ANSI code page.
std::filesystem::path file_path(const QString& chosen);

}  // namespace servicepane
