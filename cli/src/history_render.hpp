// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

#include "servicebook/history.hpp"
#include "servicebook/history_csv.hpp"
#include "servicebook/history_times.hpp"
#include "render.hpp"

// How history records read: a line for people, an object for JSON Lines,
// a row of comma-separated values.
namespace vx7kcli {

// Every field of the record; times in UTC, ISO 8601 with milliseconds.
// Pack texts as the pack sent them.
Json entry_json(const servicebook::HistoryEntry& entry);
// A listing's line of JSON Lines, {"type":"history","port":...,"command":...}
// and then entry_json's fields, exactly as dump() writes that object,
// appended to `out` without a Json of its own.
void append_entry_json_line(std::string& out, const servicebook::HistoryEntry& entry, std::string_view command);

// "#12  2026-12-19 14:02:11  flash  interrupted  VX7K200A0001  /dev/ttyUSB0  pages 411 of 1000 confirmed, ...",
// local time (`times` for every line of a listing), texts escaped; appended
// to `out`, where a listing gathers its lines.
void append_entry_line(std::string& out, const servicebook::HistoryEntry& entry, servicebook::LocalTimes& times);

// The CSV form is cellgate's, which the window's export shares.
using servicebook::csv_header;
using servicebook::append_csv_row;
using servicebook::csv_row;

}  // namespace vx7kcli
