#pragma once

#include <cstddef>
#include <string>

#include "console.hpp"
#include "render.hpp"
#include "request.hpp"

namespace vx7kcli {

// One port's whole run, on the calling thread (one that Qt started): the
// port opened, the request's procedure, the port closed and released. Every
// failure ends up in the outcome; nothing is thrown.
Outcome run_port(const Request& request, const std::string& port, std::size_t slot, Console& console);

}  // namespace vx7kcli
