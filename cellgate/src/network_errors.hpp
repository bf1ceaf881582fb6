// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "network_address.hpp"

// What a network line says when the connection fails, in the same words on
// every system.
namespace cellgate::network {

// How long a connection may take to be made, and a write may wait for the
// server to take bytes, before the line gives up.
constexpr int CONNECT_DEADLINE_MS = 5000;
constexpr int WRITE_DEADLINE_MS = 5000;

enum class Refusal { Refused, TimedOut, Other };

// "cannot open port <name>: the host H is not known (<why>)"
std::string unknown_host(const std::string& name, const NetworkAddress& address, const std::string& why);

// "cannot open port <name>: nothing listens at H port P (<why>): ..." and
// the like, with what to check.
std::string connect_failure(const std::string& name, const NetworkAddress& address, int deadline_ms,
                            Refusal refusal, const std::string& why);

// "<name>: write failed (H port P took nothing for 5 s)"
std::string write_stalled(const std::string& name, const std::string& where);

}  // namespace cellgate::network
