// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>

#include "servicebook/entry.hpp"
#include "servicebook/servicebook_export.h"

// A record's times as text, for listings of any length: worked out from the
// number alone, without asking the system about its time zone for each one
// (which reads the zone's file again on every call).
namespace servicebook {

// "2026-12-19T13:02:00.000Z": UTC, ISO 8601 with milliseconds.
SERVICEBOOK_EXPORT std::string utc_text(HistoryTime time);
// The same, appended to `out`.
SERVICEBOOK_EXPORT void append_utc_text(std::string& out, HistoryTime time);

// "2026-12-19 14:02:00" in the system's time zone. The zone is asked once,
// and again only for a time beyond the stretch of its last offset (a
// change to or from summer time).
class SERVICEBOOK_EXPORT LocalTimes {
public:
    std::string text(HistoryTime time);
    // The same, appended to `out`.
    void append(std::string& out, HistoryTime time);

private:
    std::int64_t from_ = 1;  // the stretch [from_, to_) in milliseconds, empty at first
    std::int64_t to_ = 0;
    std::int64_t offset_ = 0;  // in milliseconds
};

}  // namespace servicebook
