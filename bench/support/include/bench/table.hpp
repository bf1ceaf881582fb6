// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdio>
#include <string>

// One row of the benchmark table. Every benchmark prints its rows in this
// form, so that scripts/bench shows them as one table under one heading
// (the heading there uses the same widths).
namespace bench {

struct Row {
    const char* number;    // which benchmark: 1 to 8, in the order scripts/bench runs them
    std::string what;      // what was measured, and how
    std::string ours;      // our figure
    std::string against;   // what it is held against: a floor, an alternative, an ideal
    std::string ratio;     // ours to that, where a ratio means something
    std::string bar;       // the bar to meet and whether it was met, or empty
};

inline void print(const Row& row)
{
    std::printf("%-4s%-54s%-12s%-32s%-11s%s\n", row.number, row.what.c_str(), row.ours.c_str(), row.against.c_str(),
                row.ratio.c_str(), row.bar.c_str());
    std::fflush(stdout);
}

inline std::string format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

inline std::string ratio(double ours, double against) { return format("%.2fx", ours / against); }

// A time in the unit that reads best: 87 us, 31.2 ms, 640 ms, 52.80 s.
inline std::string duration(double seconds)
{
    if (seconds < 1e-3)
        return format("%.0f us", seconds * 1e6);
    if (seconds < 0.1)
        return format("%.1f ms", seconds * 1e3);
    if (seconds < 1.0)
        return format("%.0f ms", seconds * 1e3);
    return format("%.2f s", seconds);
}

// "<= 1.05x: met" or "<= 1.05x: MISSED"; a missed bar is meant to be seen.
inline std::string bar(const std::string& limit, bool met)
{
    return limit + (met ? ": met" : ": MISSED");
}

}  // namespace bench
