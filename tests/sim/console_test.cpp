// SPDX-License-Identifier: Apache-2.0
// The console model on its own, told when each line arrives: an erase's
// count at exact moments, with no clock to wait for, what a line did beside
// the bytes it gets, and a pack without firmware, which only its bootloader
// answers until an update completes.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console.hpp"
#include "raw_client.hpp"

namespace {

using namespace std::chrono_literals;
using vx7ksim::Console;
using vx7ksim::FaultKind;
using vx7ksim::NoFirmware;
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

// ---- a pack without firmware -------------------------------------------------

struct BootloaderCase {
    const char* line;
    std::optional<std::string> text;  // its standard answer's text; nothing: refused
};

void PrintTo(const BootloaderCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class WithoutFirmware : public testing::TestWithParam<BootloaderCase> {};

// What the bootloader knows is answered alike whatever it does with the
// rest: COMMAND ERROR in the standard framing, or nothing.
TEST_P(WithoutFirmware, OnlyTheBootloaderAnswers)
{
    const BootloaderCase& c = GetParam();
    for (const NoFirmware mode : {NoFirmware::CommandError, NoFirmware::Silent}) {
        SCOPED_TRACE(mode == NoFirmware::Silent ? "silent" : "command error");
        Options options;
        options.no_firmware = mode;
        const auto answers = vx7ksim::Simulator::answers(options, {c.line});
        if (c.text)
            EXPECT_EQ(answers.at(0), standard(*c.text));
        else if (mode == NoFirmware::Silent)
            EXPECT_EQ(answers.at(0), std::nullopt);
        else
            EXPECT_EQ(answers.at(0), standard("COMMAND ERROR"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WithoutFirmware,
    testing::Values(BootloaderCase{"R5", "005 = 201"}, BootloaderCase{"R05", "005 = 201"},
                    BootloaderCase{"FLASH->ERASE", "Start to erase flash"},
                    BootloaderCase{"FLASH->ERASED_PAGE", "Erased sectors: 0"},
                    BootloaderCase{"FLASH->WRITE_PAGE AB", "Flash Page Values Saved"},
                    BootloaderCase{"EXIT", {}}, BootloaderCase{"R209", {}}, BootloaderCase{"R0", {}},
                    BootloaderCase{"R210", {}}, BootloaderCase{"R11", {}}, BootloaderCase{"R276", {}},
                    BootloaderCase{"W209=5", {}}, BootloaderCase{"ACT->FLASH", {}}, BootloaderCase{"LOG", {}},
                    // The firmware's raw framing goes with the firmware.
                    BootloaderCase{"LOGREAD3", {}}, BootloaderCase{"LVERB", {}},
                    BootloaderCase{"COUNTER, INIT SOC", {}}, BootloaderCase{"TRACE OFF", {}}));

TEST(WithoutFirmware, ResetIsAnsweredAsEver)
{
    Options options;
    options.no_firmware = NoFirmware::Silent;
    Console console(options);
    const Reply reset = console.answer("RESET", Console::Clock::now());
    EXPECT_EQ(reset.kind, Reply::Kind::Reset);
    EXPECT_FALSE(console.has_firmware());
}

// The lines a pack meets from its start on, and whether it has firmware
// after them; every script that ends without firmware ends on a RESET.
struct UpdateCase {
    const char* name;
    std::function<void(Options&)> change;
    std::vector<std::string> lines;
    bool firmware;
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class Update : public testing::TestWithParam<UpdateCase> {};

TEST_P(Update, GivesThePackItsFirmwareOnlyWhenItsResetClosesTheWholeImage)
{
    const UpdateCase& c = GetParam();
    Options options;
    if (c.change)
        c.change(options);
    Console console(options);
    const auto now = Console::Clock::now();
    for (const std::string& line : c.lines)
        console.answer(line, now, line == "FLASH->WRITE_PAGE missed" ? FaultKind::Silent : FaultKind::None);
    EXPECT_EQ(console.has_firmware(), c.firmware);
    // Identified as before the erase, or not at all.
    EXPECT_EQ(console.answer("R0", now).bytes, standard(c.firmware ? "000 = mcu_app 1.2.3.4" : "COMMAND ERROR"));
}

const std::string ERASE = "FLASH->ERASE";
const std::string POLL = "FLASH->ERASED_PAGE";
const std::string PAGE = "FLASH->WRITE_PAGE AB";

INSTANTIATE_TEST_SUITE_P(
    Scripts, Update,
    testing::Values(
        UpdateCase{"Untouched", {}, {"EXIT", "R209", "RESET"}, true},
        UpdateCase{"EraseTakesIt", {}, {"R5", ERASE, POLL}, false},
        UpdateCase{"Completed", {}, {"R5", ERASE, POLL, POLL, PAGE, PAGE, PAGE, "RESET"}, true},
        UpdateCase{"CompletedFromTheStart", [](Options& o) { o.no_firmware = NoFirmware::Silent; },
                   {"EXIT", "R5", ERASE, PAGE, "RESET"}, true},
        UpdateCase{"ResetBeforeAnyPage", {}, {ERASE, POLL, "RESET"}, false},
        UpdateCase{"PageRefused", [](Options& o) { o.refuse_page = 1; }, {ERASE, PAGE, PAGE, PAGE, "RESET"}, false},
        UpdateCase{"PageMissed", {}, {ERASE, PAGE, "FLASH->WRITE_PAGE missed", PAGE, "RESET"}, false},
        // A stop between two pages, then another session that looks first.
        UpdateCase{"StoppedThenAsked", {}, {ERASE, PAGE, "EXIT", "RESET"}, false},
        UpdateCase{"StoppedThenBootloaderRead", {}, {ERASE, PAGE, "R5", "RESET"}, false},
        UpdateCase{"CutOffStaysCutAcrossResets", {}, {ERASE, PAGE, "R5", "RESET", PAGE, "RESET"}, false},
        UpdateCase{"PagesWithoutAnErase", [](Options& o) { o.no_firmware = NoFirmware::CommandError; },
                   {PAGE, PAGE, "RESET"}, false},
        UpdateCase{"AgainAfterACutOff", {}, {ERASE, PAGE, "R5", "RESET", "R5", ERASE, POLL, PAGE, PAGE, "RESET"}, true},
        UpdateCase{"ShortOfTheImage", [](Options& o) { o.image_pages = 3; }, {ERASE, PAGE, PAGE, "RESET"}, false},
        UpdateCase{"TheWholeImage", [](Options& o) { o.image_pages = 3; }, {ERASE, PAGE, PAGE, PAGE, "RESET"}, true},
        UpdateCase{"TwoBanksKeepTheOld", [](Options& o) { o.two_banks = true; }, {ERASE, PAGE, "R5", "RESET"}, true}),
    [](const testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

}  // namespace
