// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <vector>

// Order statistics of repeated measurements. A single run is never a figure.
namespace bench {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// The value below which a fraction `q` (0..1) of the samples lie, by the
// nearest rank; the median is quantile(samples, 0.5).
inline double quantile(std::vector<double> samples, double q)
{
    if (samples.empty())
        throw std::invalid_argument("no samples");
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(q * static_cast<double>(samples.size()));
    return samples[std::min(samples.size() - 1, rank)];
}

inline double median(const std::vector<double>& samples) { return quantile(samples, 0.5); }

inline double seconds_since(Clock::time_point start)
{
    return Seconds(Clock::now() - start).count();
}

}  // namespace bench
