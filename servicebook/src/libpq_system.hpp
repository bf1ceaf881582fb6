// SPDX-License-Identifier: Apache-2.0
#pragma once

// What reaching libpq takes on each system: one file per system
// (libpq_*.cpp), chosen by CMake. Each also defines path_for_libpq and
// default_passfile (libpq.hpp).
namespace servicebook::detail {

// The function `name` of the libpq that Qt's driver plugin has loaded, or
// null when none is loaded or it has no such function. Loads nothing.
void* loaded_libpq_function(const char* name);

// Ends libpq's wait on `socket` from another thread. True when that closed
// the socket, so that there is nothing more to cut.
bool cut_socket(int socket);

}  // namespace servicebook::detail
