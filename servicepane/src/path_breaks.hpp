// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

#include "servicepane/servicepane_export.h"

namespace servicepane {

// `path` for a label that wraps: a line may end after any of its folder
// separators. Lines break after a '/', but not after a '\', so a Windows
// path broke only after its drive ("Recording in C:", then the rest).
SERVICEPANE_EXPORT QString with_breaks_at_separators(const QString& path);

}  // namespace servicepane
