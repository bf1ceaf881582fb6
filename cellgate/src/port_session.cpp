// SPDX-License-Identifier: Apache-2.0
#include "cellgate/port_session.hpp"

#include <utility>

namespace cellgate {

PortSession::PortSession(BatteryVxInterface& battery, const std::string& port, CancelCheck cancel)
    : PortSession(battery, port, config::line_settings(), std::move(cancel))
{
}

PortSession::PortSession(BatteryVxInterface& battery, const std::string& port, const config::LineSettings& settings,
                         CancelCheck cancel)
    : battery_(battery)
{
    battery_.set_cancel_check(std::move(cancel));
    battery_.set_interface(port);
    try {
        battery_.open_interface(settings);
    } catch (...) {
        battery_.set_cancel_check({});
        throw;
    }
}

PortSession::~PortSession()
{
    try {
        if (battery_.ser)
            battery_.ser->close();
    } catch (...) {
        // A line that is gone is closed enough; the operation's outcome stands.
    }
    battery_.ser.reset();
    battery_.set_cancel_check({});
}

}  // namespace cellgate
