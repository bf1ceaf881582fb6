// SPDX-License-Identifier: Apache-2.0
// The simulated USB serial adapter: what the console sends gathers in 62-byte
// packets, and a shorter rest goes once the latency timer has run from its
// first byte; a low-latency request makes the timer 1 ms. The rule on paper,
// with times as values, then once through the pseudo-terminal.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapter.hpp"
#include "raw_client.hpp"
#include "script.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = vx7ksim::Adapter::Clock;

// Bytes that come off the line `at` milliseconds from the start.
struct Arrival {
    int at_ms;
    std::size_t bytes;
};

struct HoldCase {
    const char* name;
    bool low_latency;
    std::vector<Arrival> arrivals;
    std::vector<std::size_t> at_once;  // what each arrival lets go of at once
    std::size_t held;                  // left for the timer after the last
    int due_ms;                        // when the timer lets it go; -1: nothing held
    int held_for_us;                   // what the timer added, all told
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class AdapterHold : public testing::TestWithParam<HoldCase> {};

TEST_P(AdapterHold, LetsGoOfFullPacketsAtOnceAndTheRestWhenTheTimerHasRun)
{
    const HoldCase& c = GetParam();
    vx7ksim::Adapter adapter(16ms);
    if (c.low_latency)
        adapter.request_low_latency();
    const Clock::time_point start{};
    for (std::size_t i = 0; i < c.arrivals.size(); ++i) {
        const std::string bytes(c.arrivals[i].bytes, 'x');
        EXPECT_EQ(adapter.take(bytes, start + std::chrono::milliseconds(c.arrivals[i].at_ms)).size(), c.at_once[i])
            << "arrival " << i;
    }
    if (c.due_ms < 0) {
        EXPECT_FALSE(adapter.due());
    } else {
        ASSERT_TRUE(adapter.due());
        EXPECT_EQ(*adapter.due(), start + std::chrono::milliseconds(c.due_ms));
    }
    EXPECT_EQ(adapter.release().size(), c.held);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(adapter.held_for()).count(), c.held_for_us);
}

INSTANTIATE_TEST_SUITE_P(
    Packets, AdapterHold,
    testing::Values(
        // A standard answer, 33 bytes: all of it waits for the timer, 16 ms
        // from its first byte, 13 ms past its last.
        HoldCase{"ShortAnswerWaitsForTheTimer", false, {{0, 1}, {3, 32}}, {0, 0}, 33, 16, 13000},
        // 62 bytes fill a packet: they go with the last of them.
        HoldCase{"SixtyTwoBytesGoAtOnce", false, {{0, 61}, {5, 1}}, {0, 62}, 0, -1, 0},
        // A 100-byte answer: one packet at once, the 38 after it on the timer,
        // which runs from the 63rd byte.
        HoldCase{"LongAnswerAPacketThenTheRest", false, {{0, 62}, {2, 38}}, {62, 0}, 38, 18, 16000},
        // A low-latency request: the same short answer waits 1 ms from its
        // first byte, past its last already.
        HoldCase{"LowLatencyShortensTheWait", true, {{0, 33}}, {0}, 33, 1, 1000},
        // Bytes coming after the timer ran out find the earlier ones let go
        // first, and start a packet of their own.
        HoldCase{"ATimerThatRanOutGoesFirst", true, {{0, 5}, {4, 7}}, {0, 5}, 7, 5, 2000}),
    [](const auto& info) { return std::string(info.param.name); });

// Through the terminal: a client reads nothing of a short answer before the
// timer has run, then all of it; the report counts the hold apart from the
// ideal, and a low-latency request shows in it.
TEST(AdapterLine, HoldsAShortAnswerUntilTheTimerAndReportsTheHoldApart)
{
    vx7ksim::Options options;
    options.register_port = false;
    options.ftdi_adapter = 250ms;
    vx7ksim::Simulator sim(options);
    simtest::RawClient client(sim.port_path());
    client.write("R209\r");
    EXPECT_EQ(client.read_until("Ready.\r", 100ms), "") << "the adapter let go before its timer";
    EXPECT_EQ(client.read_until("Ready.\r"), simtest::standard("209 = 17"));
    const vx7ksim::Served held = sim.served();
    EXPECT_EQ(held.adapter_timer, 250ms);
    EXPECT_GE(held.adapter_held, 240ms);
    EXPECT_EQ(held.ideal, 0ns) << "unpaced, without latency: the hold is not in the ideal";

    sim.request_low_latency();
    EXPECT_EQ(client.exchange("R5"), simtest::standard("005 = 201"));
    EXPECT_EQ(sim.served().adapter_timer, 1ms);
    EXPECT_LT(sim.served().adapter_held, held.adapter_held + 100ms);
}

}  // namespace
