// SPDX-License-Identifier: Apache-2.0
#include "servicebook/history_times.hpp"

#include <chrono>
#include <cstdio>
#include <limits>

#include <QDateTime>
#include <QTimeZone>

namespace servicebook {

namespace {

std::int64_t since_1970(HistoryTime time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// `at` milliseconds since 1970 as a calendar date and time: `separator`
// between them, and the milliseconds when asked.
std::string civil(std::int64_t at, char separator, bool with_milliseconds)
{
    using namespace std::chrono;
    const sys_time<milliseconds> time{milliseconds(at)};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%04d-%02u-%02u%c%02d:%02d:%02d", static_cast<int>(date.year()),
                                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), separator,
                                     static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                                     static_cast<int>(clock.seconds().count()));
    std::string out(text, static_cast<std::size_t>(length));
    if (with_milliseconds) {
        std::snprintf(text, sizeof text, ".%03d", static_cast<int>(clock.subseconds().count()));
        out += text;
    }
    return out;
}

}  // namespace

std::string utc_text(HistoryTime time)
{
    return civil(since_1970(time), 'T', true) + 'Z';
}

std::string LocalTimes::text(HistoryTime time)
{
    const std::int64_t at = since_1970(time);
    if (at < from_ || at >= to_) {
        // The system's zone as it stands now, kept for every row after.
        static const QTimeZone zone = QTimeZone::systemTimeZone();
        const QDateTime moment = QDateTime::fromMSecsSinceEpoch(at, QTimeZone::utc());
        offset_ = std::int64_t{zone.offsetFromUtc(moment)} * 1000;
        from_ = std::numeric_limits<std::int64_t>::min();
        to_ = std::numeric_limits<std::int64_t>::max();
        if (zone.hasTransitions()) {
            if (const QTimeZone::OffsetData last = zone.previousTransition(moment.addMSecs(1)); last.atUtc.isValid())
                from_ = last.atUtc.toMSecsSinceEpoch();
            if (const QTimeZone::OffsetData next = zone.nextTransition(moment); next.atUtc.isValid())
                to_ = next.atUtc.toMSecsSinceEpoch();
        }
    }
    return civil(at + offset_, ' ', false);
}

}  // namespace servicebook
