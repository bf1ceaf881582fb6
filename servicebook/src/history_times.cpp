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

// Writes `value` as `digits` decimal digits, leading zeros included, and
// returns the place after them.
char* put_digits(char* at, int value, int digits)
{
    for (int i = digits - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + digits;
}

// `at` milliseconds since 1970 as a calendar date and time: `separator`
// between them, and the milliseconds when asked. Written digit by digit:
// a listing writes a million of them.
void append_civil(std::string& out, std::int64_t at, char separator, bool with_milliseconds)
{
    using namespace std::chrono;
    const sys_time<milliseconds> time{milliseconds(at)};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[32];
    char* end = text;
    const int year = static_cast<int>(date.year());
    if (year < 0 || year > 9999) {
        // Outside four digits: as printf writes it.
        end += std::snprintf(text, sizeof text, "%04d", year);
    } else {
        end = put_digits(end, year, 4);
    }
    *end++ = '-';
    end = put_digits(end, static_cast<int>(static_cast<unsigned>(date.month())), 2);
    *end++ = '-';
    end = put_digits(end, static_cast<int>(static_cast<unsigned>(date.day())), 2);
    *end++ = separator;
    end = put_digits(end, static_cast<int>(clock.hours().count()), 2);
    *end++ = ':';
    end = put_digits(end, static_cast<int>(clock.minutes().count()), 2);
    *end++ = ':';
    end = put_digits(end, static_cast<int>(clock.seconds().count()), 2);
    if (with_milliseconds) {
        *end++ = '.';
        end = put_digits(end, static_cast<int>(clock.subseconds().count()), 3);
    }
    out.append(text, static_cast<std::size_t>(end - text));
}

}  // namespace

std::string utc_text(HistoryTime time)
{
    std::string out;
    append_utc_text(out, time);
    return out;
}

void append_utc_text(std::string& out, HistoryTime time)
{
    append_civil(out, since_1970(time), 'T', true);
    out += 'Z';
}

std::string LocalTimes::text(HistoryTime time)
{
    std::string out;
    append(out, time);
    return out;
}

void LocalTimes::append(std::string& out, HistoryTime time)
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
    append_civil(out, at + offset_, ' ', false);
}

}  // namespace servicebook
