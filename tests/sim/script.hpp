// SPDX-License-Identifier: Apache-2.0
#pragma once

// A scripted exchange with the simulated console, step by step.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raw_client.hpp"

namespace simtest {

// One step of a scripted exchange. An empty answer means the console must
// stay silent, which the next step's answer shows: it arrives first. An empty
// command only reads what the console sent on its own.
struct Step {
    std::string command;
    std::string answer;
    std::string terminator = "Ready.\r";
    // A read that must run out, as for an answer cut short, is given less.
    std::chrono::milliseconds bound = 3000ms;
};

inline void play(RawClient& client, const std::vector<Step>& script)
{
    for (const Step& step : script) {
        if (!step.command.empty())
            client.write(step.command + "\r");
        if (!step.answer.empty()) {
            EXPECT_EQ(client.read_until(step.terminator, step.bound), step.answer) << step.command;
        }
    }
}

// What the console sends on its own while a trace interval is set.
inline const std::string trace_line = "TRACE U=53.12V I=-4.1A SOC=87% T=24C\r\n";

}  // namespace simtest
