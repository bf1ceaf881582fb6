// SPDX-License-Identifier: Apache-2.0
// A console in trouble, through its pseudo-terminal: an answer that
// trickles in byte by byte, a line that never ends, and a console that
// restarts on its own in the middle of the work.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raw_client.hpp"
#include "script.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using namespace std::chrono_literals;
using simtest::RawClient;
using simtest::standard;
using vx7ksim::Options;
using vx7ksim::Simulator;
using Clock = std::chrono::steady_clock;

Options quiet(const std::function<void(Options&)>& change)
{
    Options options;
    options.register_port = false;
    change(options);
    return options;
}

// Each byte comes on its own, an interval after the one before: the whole
// answer takes far longer than any gap in it. Only the faulted answer.
TEST(TroubledConsole, TrickledAnswerComesOneByteAnIntervalApart)
{
    constexpr auto interval = 10ms;
    Simulator sim(quiet([interval](Options& o) {
        o.trickle = {{"R209", 1}};
        o.trickle_interval = interval;
    }));
    RawClient client(sim.port_path());
    const std::string answer = standard("209 = 17");

    const auto start = Clock::now();
    EXPECT_EQ(client.exchange("R209"), answer);
    EXPECT_GE(Clock::now() - start, (answer.size() - 1) * interval);
    // A client that a busy machine wakes late finds two bytes waiting now and
    // then; one read for most bytes still tells a trickle from an answer.
    EXPECT_GT(client.reads(), answer.size() / 2);

    const std::size_t reads_before = client.reads();
    EXPECT_EQ(client.exchange("R209"), answer);
    EXPECT_LT(client.reads() - reads_before, answer.size() / 2) << "the second answer is not trickled";
}

// Exactly the size, no line end anywhere, and in place of the answer: the
// next command's answer follows it directly.
TEST(TroubledConsole, UnterminatedLineReplacesTheAnswer)
{
    constexpr std::size_t size = std::size_t{1} << 20;
    Simulator sim(quiet([](Options& o) { o.unterminated = {{"R0", 1}}; }));
    RawClient client(sim.port_path());
    client.write("R0\r");
    const std::string got = client.exchange("R209");
    EXPECT_EQ(got.size(), size + standard("209 = 17").size());
    EXPECT_EQ(got.find_first_not_of('x'), size);
    EXPECT_EQ(got.substr(size), standard("209 = 17"));
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"R0", "R209"}));
}

// The line that meets the restart is not carried out, a command sent during
// the restart is lost, and the console comes back as after a RESET: in
// remote mode, on its stored address, with no erase under way, and still
// without firmware when an erase had begun.
TEST(TroubledConsole, RestartSendsTheStartUpLineAndForgetsWhatItWasDoing)
{
    constexpr auto restart_time = 100ms;
    Simulator sim(quiet([restart_time](Options& o) {
        o.restart = {{"R209", 1}, {"FLASH->WRITE_PAGE *", 1, 1}};
        o.restart_time = restart_time;
        o.erase_time = 0ms;
    }));
    RawClient client(sim.port_path());
    simtest::play(client, {{"EXIT", standard("REMOTE MODE is OFF")},
                           {"W209=5", standard("OK")},
                           {"R209", "VX7K BMS restarted\r\n", "\n"},
                           {"EXIT", standard("REMOTE MODE is OFF")},
                           {"R209", standard("209 = 17")},
                           {"FLASH->ERASE", standard("Start to erase flash")},
                           {"FLASH->WRITE_PAGE A", standard("Flash Page Values Saved")}});

    const auto start = Clock::now();
    client.write("FLASH->WRITE_PAGE B\rR5\r");
    EXPECT_EQ(client.read_until("\n"), "VX7K BMS restarted\r\n");
    EXPECT_GE(Clock::now() - start, restart_time);
    client.write("R0\r");  // while it restarted, R5 went unheard: R0's answer comes first
    EXPECT_EQ(client.read_until("Ready.\r"), standard("COMMAND ERROR"));

    simtest::play(client, {{"FLASH->ERASED_PAGE", standard("Erased sectors: 0")}});
    EXPECT_EQ(sim.pages(), std::vector<std::string>{"A"});
    EXPECT_FALSE(sim.has_firmware());
    EXPECT_EQ(sim.commands(),
              (std::vector<std::string>{"EXIT", "W209=5", "R209", "EXIT", "R209", "FLASH->ERASE", "FLASH->WRITE_PAGE A",
                                        "FLASH->WRITE_PAGE B", "R0", "FLASH->ERASED_PAGE"}));
}

// Without a terminal the same lines get the same bytes.
TEST(TroubledConsole, AnswersWithoutTheTerminalAgree)
{
    const auto answers = Simulator::answers(quiet([](Options& o) {
                                                o.restart = {{"R0", 1}};
                                                o.unterminated = {{"R5", 1}};
                                                o.unterminated_size = 7;
                                                o.trickle = {{"R209", -1}};
                                            }),
                                            {"R0", "R5", "R209", "R0"});
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], "VX7K BMS restarted\r\n");
    EXPECT_EQ(answers[1], "xxxxxxx");
    EXPECT_EQ(answers[2], standard("209 = 17"));
    EXPECT_EQ(answers[3], standard("000 = mcu_app 1.2.3.4"));
}

TEST(TroubledConsole, NegativeTimesAreRefused)
{
    for (const auto& invalid : std::vector<std::function<void(Options&)>>{
             [](Options& o) { o.trickle_interval = -1ms; },
             [](Options& o) { o.restart_time = -1ms; },
             [](Options& o) { o.trickle = {{"R0", 1, -1}}; },
             [](Options& o) { o.unterminated = {{"R0", 1, -1}}; },
             [](Options& o) { o.restart = {{"R0", 1, -1}}; },
         })
        EXPECT_THROW(Simulator(quiet(invalid)), std::invalid_argument);
}

}  // namespace
