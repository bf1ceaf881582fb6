// SPDX-License-Identifier: Apache-2.0
#include "commands.hpp"

namespace vx7kcli {

std::vector<CommandInfo> commands()
{
    std::vector<CommandInfo> all{
        {"ports", "list the serial ports (simulated ones included), one per line; -v tells more of each",
         OwnCommand::Ports}};
    for (const cellgate::OperationInfo& info : cellgate::operations())
        all.push_back({info.name, info.help, info.operation});
    all.push_back(
        {"history", "the service history, newest first; --log ID -o FILE writes a stored log back", OwnCommand::History});
    return all;
}

}  // namespace vx7kcli
