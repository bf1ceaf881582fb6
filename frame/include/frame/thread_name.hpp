// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "frame/frame_export.h"

class QThread;

// Every thread the programs start carries a name of its own, which the
// system shows (/proc/PID/task/*/comm, ps -L, top -H, a debugger), so that a
// hang or a sanitizer report names the thread it concerns. docs/threads.md
// lists them. A name is cut to 15 characters, all that Linux keeps.
namespace frame {

// Names a QThread before it is started: its object name, which Qt hands to
// the system as the thread starts (on Windows the thread does).
FRAME_EXPORT void name_thread(QThread& thread, const std::string& name);

// Names the calling thread: for threads of the standard library, as the
// first thing they do. On Windows, where the system has a thread
// description, and nothing where it has none.
FRAME_EXPORT void name_this_thread(const std::string& name);

}  // namespace frame
