// SPDX-License-Identifier: Apache-2.0
#include "network_errors.hpp"

namespace cellgate::network {

std::string unknown_host(const std::string& name, const NetworkAddress& address, const std::string& why)
{
    return "cannot open port " + name + ": the host " + address.host + " is not known (" + why +
           "): check its name";
}

std::string connect_failure(const std::string& name, const NetworkAddress& address, int deadline_ms,
                            Refusal refusal, const std::string& why)
{
    const std::string head = "cannot open port " + name + ": ";
    switch (refusal) {
    case Refusal::Refused:
        return head + "nothing listens at " + address.where() + " (" + why +
               "): check that the serial server runs and serves that port";
    case Refusal::TimedOut:
        return head + "no connection to " + address.where() + " within " + std::to_string(deadline_ms / 1000) +
               " s: check that the serial server is on and reachable from here";
    case Refusal::Other: break;
    }
    return head + "no connection to " + address.where() + " (" + why + ")";
}

std::string write_stalled(const std::string& name, const std::string& where)
{
    return name + ": write failed (" + where + " took nothing for " + std::to_string(WRITE_DEADLINE_MS / 1000) +
           " s)";
}

}  // namespace cellgate::network
