// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// What naming a thread takes on each system: one file per system
// (system_thread_name_*.cpp), chosen by CMake.
namespace frame::detail {

// Whether Qt hands a QThread's object name to the system as the thread starts.
extern const bool QT_NAMES_STARTED_THREADS;

// Gives the calling thread `name`, already cut to its length, where the
// system keeps thread names; nothing where it keeps none.
void name_system_thread(const std::string& name);

}  // namespace frame::detail
