// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "servicebook/servicebook_export.h"
#include "servicebook/history.hpp"

// Service history records as comma-separated values, one form for every
// front end: a spreadsheet made from the window's export reads as one made
// from `vx7k history --csv`.
namespace servicebook {

// The field names, in the order of csv_row().
SERVICEBOOK_EXPORT std::string csv_header();

// One record, without its line end. Times in UTC, ISO 8601 with
// milliseconds; texts escaped as on a terminal, then quoted where they hold
// a comma, a quote or a space at either end; absent values empty.
SERVICEBOOK_EXPORT std::string csv_row(const HistoryEntry& entry);
// The same, appended to `out`: a listing's rows go into one buffer.
SERVICEBOOK_EXPORT void append_csv_row(std::string& out, const HistoryEntry& entry);

}  // namespace servicebook
