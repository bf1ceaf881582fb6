// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "servicepane/servicepane_export.h"

#include <string>
#include <string_view>

#include <QDateTime>
#include <QString>

namespace servicepane {

// Downloaded log bytes as a person reads them: one line per line received,
// its line end dropped, every byte that could disturb a view (controls, bytes
// that are not UTF-8) written as the Mismatch line writes it.
SERVICEPANE_EXPORT QString log_display_text(std::string_view bytes);

// The name a download is offered to be saved under: the pack's serial number
// (only letters, digits, '-', '_' and '.'; anything else becomes '_') and the
// time of the download, "VX7K200A0001_log_2026-12-01_14-02-17.log", with
// "lverb" for the verbose log line.
SERVICEPANE_EXPORT QString default_log_name(std::string_view serial_number, const QDateTime& when, bool verbose);

}  // namespace servicepane
