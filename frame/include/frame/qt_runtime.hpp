// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "frame/frame_export.h"

namespace frame {

// Settings of Qt's own for the whole process, which every program makes
// first thing in main, before Qt starts.
FRAME_EXPORT void prepare_qt_runtime();

}  // namespace frame
