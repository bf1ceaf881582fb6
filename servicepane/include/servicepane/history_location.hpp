#pragma once

#include <optional>
#include <string>

#include "servicepane/servicepane_export.h"

namespace servicepane {

// Why `location` may not name the service history's store where it would be
// kept or shown (a setting, a command line): it holds a password, as
// "postgresql://clerk:secret@bench1/history" or "...?password=secret" do.
// The text says where the password goes instead. Nothing for any other
// location.
SERVICEPANE_EXPORT std::optional<std::string> refused_history_location(const std::string& location);

}  // namespace servicepane
