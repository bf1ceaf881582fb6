// SPDX-License-Identifier: Apache-2.0
// The console model on its own, told when each line arrives: an erase's
// count at exact moments, with no clock to wait for, and what a line did
// beside the bytes it gets.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "console.hpp"
#include "raw_client.hpp"

namespace {

using namespace std::chrono_literals;
using vx7ksim::Console;
using vx7ksim::FaultKind;
using vx7ksim::Options;
using vx7ksim::Reply;
using simtest::standard;

struct EraseCase {
    const char* name;
    int total;
    std::chrono::milliseconds erase_time;
    std::chrono::milliseconds asked_after;  // from the erase command
    long long erased;
};

void PrintTo(const EraseCase& c, std::ostream* os) { *os << c.name; }

class EraseProgress : public testing::TestWithParam<EraseCase> {};

TEST_P(EraseProgress, CountsTheSectorsInProportionToTheTimeGone)
{
    const EraseCase& c = GetParam();
    Options options;
    options.erase_total = c.total;
    options.erase_time = c.erase_time;
    Console console(options);
    const auto erase_at = Console::Clock::time_point{} + 1h;
    EXPECT_EQ(console.answer("FLASH->ERASED_PAGE", erase_at).bytes, standard("Erased sectors: 0"))
        << "nothing is erased before the erase";
    ASSERT_EQ(console.answer("FLASH->ERASE", erase_at).bytes, standard("Start to erase flash"));
    EXPECT_EQ(console.answer("FLASH->ERASED_PAGE", erase_at + c.asked_after).bytes,
              standard("Erased sectors: " + std::to_string(c.erased)));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, EraseProgress,
    testing::Values(EraseCase{"AtTheStart", 64, 600ms, 0ms, 0}, EraseCase{"AQuarterIn", 64, 600ms, 150ms, 16},
                    EraseCase{"JustBeforeTheEnd", 64, 600ms, 599ms, 63}, EraseCase{"AtTheEnd", 64, 600ms, 600ms, 64},
                    EraseCase{"LongAfter", 64, 600ms, 1h, 64}, EraseCase{"InNoTime", 64, 0ms, 0ms, 64},
                    // total times elapsed in nanoseconds would overflow a 64-bit count
                    EraseCase{"HugeAndSlow", 2'000'000'000, 240h, 120h, 1'000'000'000}),
    [](const testing::TestParamInfo<EraseCase>& info) { return std::string(info.param.name); });

// The line holds a slow RESET's start-up line back, so it must come last,
// after the first line's own line end.
TEST(Console, ResetAndRestartSayWhatTheyDidAndEndWithTheStartUpLine)
{
    for (const bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CR LF" : "CR");
        Options options;
        options.crlf = crlf;
        Console console(options);
        const auto now = Console::Clock::now();

        const Reply reset = console.answer("RESET", now);
        EXPECT_EQ(reset.kind, Reply::Kind::Reset);
        EXPECT_EQ(reset.bytes, std::string("WAIT FOR SYSTEM RESTART...") + (crlf ? "\r\n" : "\r") +
                                   std::string(vx7ksim::STARTUP_LINE));

        const Reply restart = console.answer("R0", now, FaultKind::Restart);
        EXPECT_EQ(restart.kind, Reply::Kind::Restart);
        EXPECT_EQ(restart.bytes, vx7ksim::STARTUP_LINE);

        EXPECT_EQ(console.answer("R0", now, FaultKind::Silent).kind, Reply::Kind::Silent);
        EXPECT_EQ(console.answer("LOGREAD0", now).kind, Reply::Kind::Answer);
    }
}

}  // namespace
