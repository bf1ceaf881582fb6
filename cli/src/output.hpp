// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <filesystem>
#include <string>

#include "request.hpp"

namespace vx7kcli {

// A name for a port that can stand in a file name: COM3, ttyUSB0, 5 (for /dev/pts/5).
std::string port_file_tag(const std::string& port);

// FILE, or with several ports FILE with the port's tag before its extension:
// log.bin for /dev/ttyUSB0 becomes log.ttyUSB0.bin.
std::filesystem::path output_path(const Request& request, const std::string& port);

}  // namespace vx7kcli
