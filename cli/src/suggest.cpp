// SPDX-License-Identifier: Apache-2.0
#include "suggest.hpp"

#include <algorithm>

namespace vx7kcli {

namespace {

// Edits between two words, a swap of neighbours counting as one, so that
// "identfy" and "idnetify" both lie one edit from "identify".
std::size_t distance(std::string_view a, std::string_view b)
{
    // d[i][j] holds the edits between the first i letters of a and the first j of b; the extra row
    // and column stand for an empty prefix.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // For "idnetify" against "identify", the swap costs d[2][2] + 1 = 1 at i = j = 4,
            // where two changes would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> closest(std::string_view word, const std::vector<std::string>& candidates)
{
    // Words of up to 8 letters may be 2 edits off, one of 12 letters 4.
    const std::size_t allowed = std::max<std::size_t>(2, word.size() / 3);
    std::optional<std::string> best;
    std::size_t best_distance = allowed + 1;
    for (const std::string& candidate : candidates) {
        const std::size_t d = distance(word, candidate);
        // Being strict, this keeps the earlier candidate on a tie and rejects those beyond the
        // allowed distance.
        if (d < best_distance) {
            best_distance = d;
            best = candidate;
        }
    }
    return best;
}

}  // namespace vx7kcli
