// SPDX-License-Identifier: Apache-2.0
#include "traced_opener.hpp"

#include <exception>
#include <utility>

#include "cellgate/serial_port.hpp"
#include "cellgate/tracing_port.hpp"
#include "console_log.hpp"

namespace servicepane {

cellgate::PortOpener traced_opener(std::shared_ptr<ConsoleLog> log)
{
    return [log = std::move(log)](const std::string& tty,
                                  const config::LineSettings& settings) -> std::unique_ptr<tellwire::Port> {
        std::unique_ptr<tellwire::Port> port;
        try {
            port = cellgate::init_serial(tty, settings);
        } catch (const std::exception& error) {
            // A port that will not open is part of the story the view tells.
            log->append(time_stamp() + ' ' + tty + " ! " + error.what());
            throw;
        }
        // Shown as a serial terminal shows the line, not as a script reads it.
        return std::make_unique<cellgate::TracingPort>(
            std::move(port), tty, [log](const std::string& line) { log->append(line); },
            cellgate::TraceStyle::Terminal);
    };
}

}  // namespace servicepane
