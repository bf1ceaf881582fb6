// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>

#include "servicepane/servicepane_export.h"

namespace servicepane {

// Why `location` may not name the service history's store where it would be
// kept or shown (a setting, a command line), as the history itself reads
// it: a URL it cannot read, or one that holds a password, as
// "postgresql://clerk:secret@bench1/history", "...?password=secret" and
// "...#&password=secret" do (the text then says where the password goes
// instead). Nothing for a location the history can try.
SERVICEPANE_EXPORT std::optional<std::string> refused_history_location(const std::string& location);

}  // namespace servicepane
