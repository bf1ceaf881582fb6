// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx7kcli {

// The candidate closest to a mistyped `word`, when one is close enough to be
// what was meant: a few letters left out, added, swapped or changed.
std::optional<std::string> closest(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace vx7kcli
