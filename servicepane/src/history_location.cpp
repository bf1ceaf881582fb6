// SPDX-License-Identifier: Apache-2.0
#include "servicepane/history_location.hpp"

#include <cctype>

#include "servicebook/history.hpp"

namespace servicepane {

std::optional<std::string> refused_history_location(const std::string& location)
{
    // The history's own reading of it, so that what the window keeps is what
    // the history takes.
    const std::optional<std::string> refused = servicebook::location_refused(location);
    if (!refused)
        return std::nullopt;
    std::string text = *refused;
    if (!text.empty())
        text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
    return "The service history cannot be kept in " + servicebook::without_password(location) + ": " + text + ".";
}

}  // namespace servicepane
