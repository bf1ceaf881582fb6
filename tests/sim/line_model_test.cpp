// SPDX-License-Identifier: Apache-2.0
// The line in both directions: a command counts as arrived only once its last
// byte would have come in at the line speed, its answer's latency runs from
// then, and the simulator adds up what it served into an ideal time.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "raw_client.hpp"
#include "script.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using namespace std::chrono_literals;
using simtest::RawClient;
using simtest::standard;
using simtest::Step;
using vx7ksim::Options;
using vx7ksim::Simulator;

Options unregistered(const std::function<void(Options&)>& change)
{
    Options options;
    options.register_port = false;
    change(options);
    return options;
}

// At 1200 bit/s a byte takes 8.3 ms: this 60-byte page command is on the line
// for half a second, and its 49-byte answer for 0.41 s after the latency.
TEST(LineModel, TakesACommandOnceItsLastByteIsInAndCountsTheLatencyFromThere)
{
    Simulator sim(unregistered([](Options& o) {
        o.line_speed = 1200;
        o.latency = 200ms;
    }));
    RawClient client(sim.port_path());
    const std::string page(41, 'A');
    const auto start = std::chrono::steady_clock::now();
    client.write("FLASH->WRITE_PAGE " + page + "\r");
    EXPECT_TRUE(sim.commands().empty()) << "the command is still on the line";

    EXPECT_EQ(client.read_until("Ready.\r", 5s), standard("Flash Page Values Saved"));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(sim.pages(), std::vector<std::string>{page});
    // Neither direction may overlap the latency: 0.50 + 0.20 + 0.41 s at least.
    EXPECT_GE(elapsed, 1100ms);
    EXPECT_LT(elapsed, 1100ms + 2s) << "paced far slower than the line";
    EXPECT_EQ(vx7ksim::describe(sim.served()),
              "served 1 command (1 answered): 60 bytes in, 49 bytes out at 1200 bit/s, "
              "200 ms of answer latency; ideal 1.108333 s");
}

// A line split across two reads, and two lines in one read: each command
// arrives after its own last byte, in order, and each is answered whole.
TEST(LineModel, AnswersLinesSplitAcrossReadsAndSharingOneInOrder)
{
    Simulator sim(unregistered([](Options& o) { o.line_speed = 10000; }));
    RawClient client(sim.port_path());
    client.write("R2");
    // Long enough for the console to read the first piece on its own.
    std::this_thread::sleep_for(50ms);
    client.write("09\rR5\r");
    EXPECT_EQ(client.read_until("Ready.\r"), standard("209 = 17"));
    EXPECT_EQ(client.read_until("Ready.\r"), standard("005 = 201"));
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"R209", "R5"}));
    EXPECT_EQ(sim.served().bytes_in, 8u);
}

// What was served, written out for each script at 10,000 bit/s (1 ms a byte)
// unless the case says otherwise.
struct ServedCase {
    const char* name;
    std::function<void(Options&)> options;
    std::vector<Step> script;
    const char* report;
};

void PrintTo(const ServedCase& c, std::ostream* os) { *os << c.name; }

class ServedReport : public testing::TestWithParam<ServedCase> {};

TEST_P(ServedReport, CountsEveryByteBothWaysAndEveryAnswersLatency)
{
    Simulator sim(unregistered([](Options& o) {
        o.line_speed = 10000;
        o.latency = 5ms;
        GetParam().options(o);
    }));
    RawClient client(sim.port_path());
    simtest::play(client, GetParam().script);
    EXPECT_EQ(vx7ksim::describe(sim.served()), GetParam().report);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ServedReport,
    testing::Values(
        // 5 + 3 bytes in, 33 + 35 out, two latencies.
        ServedCase{"TwoExchanges",
                   [](Options&) {},
                   {{"R209", standard("209 = 17")}, {"R5", standard("005 = 201")}},
                   "served 2 commands (2 answered): 8 bytes in, 68 bytes out at 10000 bit/s, "
                   "10 ms of answer latency; ideal 0.086000 s"},
        // A silent command's bytes were on the line; no answer, no latency.
        ServedCase{"SilentCommand",
                   [](Options& o) { o.silent = {{"R209", 1}}; },
                   {{"R209", ""}, {"R5", standard("005 = 201")}},
                   "served 2 commands (1 answered): 8 bytes in, 35 bytes out at 10000 bit/s, "
                   "5 ms of answer latency; ideal 0.048000 s"},
        // The stray line feed is a byte in; CR LF answers are longer.
        ServedCase{"StrayLineFeedAndCrLf",
                   [](Options& o) { o.crlf = true; },
                   {{"\nR209", "209 = 17\r\n9 chars answered\r\nReady.\r\n", "Ready.\r\n"}},
                   "served 1 command (1 answered): 6 bytes in, 36 bytes out at 10000 bit/s, "
                   "5 ms of answer latency; ideal 0.047000 s"},
        // Raw answers: the record with its line end, and RESET's two lines
        // (the client stops reading after the first; both are on the line).
        ServedCase{"RawAnswers",
                   [](Options&) {},
                   {{"LOGREAD0", "REC00 2026-12-01T08:26:00 U=54.62V I=-9.6A SOC=81% T=25C\r\n", "\n"},
                    {"RESET", "WAIT FOR SYSTEM RESTART...\r", "\r"},
                    {"", "VX7K BMS restarted\r\n", "\n"}},
                   "served 2 commands (2 answered): 15 bytes in, 105 bytes out at 10000 bit/s, "
                   "10 ms of answer latency; ideal 0.130000 s"},
        // Unpaced, bytes take no time: the ideal is the latency alone.
        ServedCase{"Unpaced",
                   [](Options& o) { o.line_speed = 0; },
                   {{"R209", standard("209 = 17")}, {"R5", standard("005 = 201")}},
                   "served 2 commands (2 answered): 8 bytes in, 68 bytes out unpaced, "
                   "10 ms of answer latency; ideal 0.010000 s"}),
    [](const auto& info) { return std::string(info.param.name); });

// Trace lines go out while the client waits; they are no part of the ideal.
TEST(LineModel, LeavesTraceLinesOutOfWhatWasServed)
{
    Simulator sim(unregistered([](Options& o) { o.trace_interval = 10ms; }));
    RawClient client(sim.port_path());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(client.read_until("\n"), simtest::trace_line);
    client.write("R209\r");
    const std::string got = client.read_until(standard("209 = 17"));
    EXPECT_TRUE(got.ends_with(standard("209 = 17"))) << got;
    EXPECT_EQ(sim.served().bytes_out, 33u);
}

}  // namespace
