#pragma once

#include <string>

#include "cellgate/history.hpp"
#include "render.hpp"

// How history records read: a line for people, an object for JSON Lines,
// a row of comma-separated values.
namespace vx7kcli {

// Every field of the record; times in UTC, ISO 8601 with milliseconds.
// Pack texts as the pack sent them.
Json entry_json(const cellgate::HistoryEntry& entry);

// "#12  2026-12-19 14:02:11  flash  interrupted  VX7K200A0001  /dev/ttyUSB0  pages 411 of 1000 confirmed, ...",
// local time, texts escaped.
std::string entry_line(const cellgate::HistoryEntry& entry);

std::string csv_header();
// Texts escaped as on a terminal, then quoted where they hold a comma, a
// quote or a space at either end.
std::string csv_row(const cellgate::HistoryEntry& entry);

}  // namespace vx7kcli
