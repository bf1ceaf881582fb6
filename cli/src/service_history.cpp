// SPDX-License-Identifier: Apache-2.0
#include "service_history.hpp"

#include <iostream>

#include "interrupt.hpp"
#include "tellwire/text.hpp"

namespace vx7kcli {

std::unique_ptr<servicebook::History> open_history(const Request& request)
{
    // Ctrl-C and SIGTERM end a wait for the store as they end a wait for a
    // pack. A hangup does not: the record of an update it let go on to its
    // end must still be written, and every wait has its deadline.
    std::unique_ptr<servicebook::History> history =
        servicebook::History::open(request.history_url, {.tool = "vx7k", .version = VX7K_VERSION}, &stop_requested);
    // A journal refused or set aside is told, and the run goes on: it is a help, not the record.
    if (!history->journal_notice().empty())
        std::cerr << "vx7k: " << tellwire::escape_for_display(history->journal_notice()) << "\n" << std::flush;
    return history;
}

cellgate::Operation operation_of(const Command& command)
{
    // The tool's own commands record nothing of their own.
    const cellgate::Operation* operation = std::get_if<cellgate::Operation>(&command);
    return operation ? *operation : cellgate::Operation::Identify;
}

}  // namespace vx7kcli
