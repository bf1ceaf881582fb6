// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "cellgate/battery_vx_interface.hpp"
#include "cellgate/cellgate_export.h"
#include "cellgate/progress.hpp"
#include "frame/config.hpp"

namespace cellgate {

// The port of one operation: opened on construction, closed and released on
// destruction, on the thread that opened it (Qt's serial ports must die
// where they were made). Between operations no port is held, so another
// program, or the next operation, may have it.
class CELLGATE_EXPORT PortSession {
public:
    // Names `port` and opens it with `settings`; the interface's errors pass
    // unchanged, and nothing is held when they do. `cancel` is consulted
    // before every command line of the session.
    PortSession(BatteryVxInterface& battery, const std::string& port, const config::LineSettings& settings,
                CancelCheck cancel = {});
    // The same with the line settings config holds now.
    PortSession(BatteryVxInterface& battery, const std::string& port, CancelCheck cancel = {});
    ~PortSession();
    PortSession(const PortSession&) = delete;
    PortSession& operator=(const PortSession&) = delete;

private:
    BatteryVxInterface& battery_;
};

}  // namespace cellgate
