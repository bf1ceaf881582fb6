// SPDX-License-Identifier: Apache-2.0
#include "cellgate/battery_vx_interface.hpp"

#include <chrono>
#include <cstdio>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cellgate/port_session.hpp"
#include "frame/config.hpp"
#include "tellwire/errors.hpp"
#include "testsupport/memory_port.hpp"
#include "testsupport/sample_pack.hpp"

namespace {

using testsupport::standard_answer;

// One round trip on the scripted line. The command is matched with its closing carriage return, so
// every row spells out "\r". An empty answer stands for a console that stays silent.
struct Exchange {
    std::string command;
    std::string answer;
};
using Script = std::vector<Exchange>;

using testsupport::SAMPLE_PACK;

// What a record held before an operation that must leave it alone.
const data::BatteryRecord EARLIER{
    .unit_id = 3,
    .hardware_version = "VX7K",
    .firmware_version = "mcu_app_0001",
    .firmware_version_short = "0001",
    .serial_number = "OLD",
    .bms_version = "OLD_BMS",
    .capacity = "200Ah",
    .connected = true,
};

// R0 stands here twice because identification sends that command two times in a row. Both entries
// are needed: the script is used up in order, and a missing or left-over exchange fails the test.
// The values in the answers have to agree with SAMPLE_PACK, which the finished record is compared
// with as a whole.
const Script IDENTITY_READS{
    {"R209\r", standard_answer("209 = 17")},
    {"R0\r", standard_answer("000 = mcu_app 1.2.3.4")},
    {"R0\r", standard_answer("000 = mcu_app 1.2.3.4")},
    {"R210\r", standard_answer("210 = VX7K200A0001")},
    {"R11\r", standard_answer("011 = BMS_0815")},
};

// Takes the left script by value, so joining works on a copy and shared constants such as
// IDENTITY_READS stay as they are.
Script operator+(Script a, const Script& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An interface whose opener hands out ends of one scripted in-memory line.
// The line is declared first so that it outlives the interface's port and
// reports, when the test ends, any scripted exchange that was never asked for;
// a command beyond the script fails the test as it is written.
class Procedure : public ::testing::Test {
protected:
    // Each fixture test starts with a port already open. Opening sends nothing, which is why the
    // scripts begin with the first command of the operation under test.
    void SetUp() override
    {
        bms.set_interface("memory");
        bms.open_interface();
    }

    // Queues the exchanges in the order given, so a script checks the sequence of commands as well
    // as their text. It has to run before the operation that uses it.
    void script(const Script& exchanges)
    {
        for (const auto& e : exchanges)
            line.expect(e.command, e.answer);
    }

    testsupport::MemoryPort line;
    data::BatteryData battery;
    int opened = 0;
    // The opener ignores the port name and the settings and always returns a share of the same
    // line, so the tests can inspect the traffic through line whichever port was named. The lambda
    // captures this, and bms is built from battery, so both members it relies on are declared
    // above it.
    cellgate::BatteryVxInterface bms{battery, [this](const std::string&, const config::LineSettings&) {
                                         ++opened;
                                         return line.share();
                                     }};
};

// Err is given explicitly and F is deduced. The message is compared whole, not as a fragment. An
// exception that is not an Err passes through the handler and fails the test in GoogleTest, so the
// error's type is checked along with its text.
template <typename Err, typename F>
void expect_error(F&& f, const std::string& message)
{
    try {
        f();
        ADD_FAILURE() << "no error; expected: " << message;
    } catch (const Err& e) {
        EXPECT_EQ(e.what(), message);
    }
}

// ---- identification -------------------------------------------------------

struct IdentifyRow {
    const char* name;
    Script exits;
};

// Procedure already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class Identify : public Procedure, public ::testing::WithParamInterface<IdentifyRow> {};

TEST_P(Identify, SendsOneOrTwoExitsThenTheFiveReadsAndFillsTheRecord)
{
    // The exits come first and the same five reads follow in every row, so the rows differ just in
    // how the console is brought out of remote mode.
    script(GetParam().exits + IDENTITY_READS);
    bms.identify_battery();
    EXPECT_EQ(battery.snapshot(), SAMPLE_PACK);
}

// "REMOTE MODE is OFF" and "COMMAND ERROR" both settle the matter with one EXIT. The lower-case
// "remote mode is off" does not count as a match, so the comparison is case-sensitive and a second
// EXIT follows. Silence is handled like an unexpected answer. The lambda at the end turns the
// row's name into the test's name, which must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    ExitAnswers, Identify,
    ::testing::Values(
        IdentifyRow{"RemoteModeOff", {{"EXIT\r", standard_answer("REMOTE MODE is OFF")}}},
        IdentifyRow{"AlreadyOut", {{"EXIT\r", standard_answer("COMMAND ERROR")}}},
        IdentifyRow{"UnexpectedThenOff",
                    {{"EXIT\r", standard_answer("remote mode is off")},
                     {"EXIT\r", standard_answer("REMOTE MODE is OFF")}}},
        // The second answer is not looked at: identification goes on.
        IdentifyRow{"UnexpectedTwice",
                    {{"EXIT\r", standard_answer("huh")}, {"EXIT\r", standard_answer("huh")}}},
        IdentifyRow{"SilentTwice", {{"EXIT\r", ""}, {"EXIT\r", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The message begins with the name of the step that failed, so a row also pins down where the
// procedure stopped.
struct IdentifyFailureRow {
    const char* name;
    Script exchanges;  // the last one is answered wrongly; nothing may follow it
    const char* message;
};

class IdentifyFailure : public Procedure, public ::testing::WithParamInterface<IdentifyFailureRow> {};

// The record is filled with EARLIER first. Had it started out empty, a failed run that cleared or
// partly filled it would be harder to tell from one that left it alone.
TEST_P(IdentifyFailure, StopsAtTheFailingReadAndLeavesTheRecordAsItWas)
{
    battery.update(EARLIER);
    script(GetParam().exchanges);
    expect_error<tellwire::Error>([&] { bms.identify_battery(); }, GetParam().message);
    EXPECT_EQ(battery.snapshot(), EARLIER);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, IdentifyFailure,
    ::testing::Values(
        IdentifyFailureRow{"UnexpectedAddress",
                           {{"EXIT\r", standard_answer("REMOTE MODE is OFF")},
                            {"R209\r", standard_answer("209 = x")}},
                           "read_mdb_address - no match found"},
        // Four good reads must not reach the record either.
        IdentifyFailureRow{"LastReadSilent",
                           {{"EXIT\r", standard_answer("REMOTE MODE is OFF")},
                            {"R209\r", standard_answer("209 = 17")},
                            {"R0\r", standard_answer("000 = mcu_app 1.2.3.4")},
                            {"R0\r", standard_answer("000 = mcu_app 1.2.3.4")},
                            {"R210\r", standard_answer("210 = VX7K200A0001")},
                            {"R11\r", ""}},
                           "get_bms_serial_number - no match found"}),
    [](const auto& info) { return std::string(info.param.name); });

// A port failure is not treated like a silent answer. Silence after the first EXIT leads to a
// second EXIT, while here the written text ends after one and the PortError arrives with its own
// message.
TEST_F(Procedure, LineErrorPassesThroughUnchangedAndEndsTheProcedure)
{
    battery.update(EARLIER);
    line.fail_next_read("memory: device disconnected");
    expect_error<tellwire::PortError>([&] { bms.identify_battery(); }, "memory: device disconnected");
    EXPECT_EQ(line.written(), "EXIT\r");
    EXPECT_EQ(battery.snapshot(), EARLIER);
}

// ---- address change -------------------------------------------------------

struct AddressRow {
    const char* name;
    Script exchanges;
    const char* message;  // empty: succeeds
};

class AddressChange : public Procedure, public ::testing::WithParamInterface<AddressRow> {};

// The record is compared after success too. Writing address 7 leaves unit_id at the 3 held in
// EARLIER, so the new address does not show in the record until something else updates it.
TEST_P(AddressChange, SendsExitWriteStoreResetAndStopsAtTheFirstRefusal)
{
    battery.update(EARLIER);
    script(GetParam().exchanges);
    // An empty message marks a row that must succeed. In the other rows the same call has to
    // throw, so a refusal is never reported as a false return value.
    if (std::string(GetParam().message).empty())
        EXPECT_TRUE(bms.write_mdb_address(7));
    else
        expect_error<tellwire::Error>([&] { bms.write_mdb_address(7); }, GetParam().message);
    EXPECT_EQ(battery.snapshot(), EARLIER);
}

// The order is write, store, reset, and each step waits for the one before it to be accepted:
// after a refused W209 neither ACT->FLASH nor RESET is sent, and after a refused store there is no
// RESET. The two successful rows differ in what follows the restart notice, and the extra
// "booting" text does no harm.
INSTANTIATE_TEST_SUITE_P(
    Steps, AddressChange,
    ::testing::Values(
        AddressRow{"Acknowledged",
                   {{"EXIT\r", standard_answer("REMOTE MODE is OFF")},
                    {"W209=7\r", standard_answer("OK")},
                    {"ACT->FLASH\r", standard_answer("ACT values copied to FLASH")},
                    {"RESET\r", "WAIT FOR SYSTEM RESTART...\rbooting\r"}},
                   ""},
        // One EXIT only, whatever it answers.
        AddressRow{"UnexpectedExit",
                   {{"EXIT\r", standard_answer("huh")},
                    {"W209=7\r", standard_answer("OK")},
                    {"ACT->FLASH\r", standard_answer("ACT values copied to FLASH")},
                    {"RESET\r", "WAIT FOR SYSTEM RESTART...\r"}},
                   ""},
        AddressRow{"WriteRefused",
                   {{"EXIT\r", standard_answer("REMOTE MODE is OFF")},
                    {"W209=7\r", standard_answer("COMMAND ERROR")}},
                   "write_mdb_address - no match found"},
        AddressRow{"StoreRefused",
                   {{"EXIT\r", standard_answer("REMOTE MODE is OFF")},
                    {"W209=7\r", standard_answer("OK")},
                    {"ACT->FLASH\r", standard_answer("COMMAND ERROR")}},
                   "act_to_flash - no match found"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- string states --------------------------------------------------------

class StringStateNumber : public Procedure, public ::testing::WithParamInterface<std::pair<int, int>> {};

// String n is read from parameter 275 + n, so string 3 sends R278. Numbers outside 1 to 5 raise no
// error: 0, 6 and -1 all send R276, and the caller gets the state of string 1.
TEST_P(StringStateNumber, ReadsItsParameterAndOutOfRangeNumbersReadStringOne)
{
    const auto [number, address] = GetParam();
    const std::string text = std::to_string(address) + " = NORMAL";
    script({{"R" + std::to_string(address) + "\r", standard_answer(text)}});
    EXPECT_EQ(bms.string_state(number), "NORMAL");
}

INSTANTIATE_TEST_SUITE_P(Numbers, StringStateNumber,
                         ::testing::Values(std::pair{1, 276}, std::pair{2, 277}, std::pair{3, 278},
                                           std::pair{4, 279}, std::pair{5, 280}, std::pair{0, 276},
                                           std::pair{6, 276}, std::pair{-1, 276}));

// An empty string and std::nullopt mean different things here. The first is a successful read of
// an empty state, the second an operation that throws.
struct StateAnswerRow {
    const char* name;
    std::string answer;  // what the console sends
    std::optional<std::string> state;  // nothing: fails
};

class StringStateAnswer : public Procedure, public ::testing::WithParamInterface<StateAnswerRow> {};

// Each row reads string 3, so R278 is the one command sent and the rows vary just the console's
// reply.
TEST_P(StringStateAnswer, TakesTheTrimmedTextAfterTheFirstEquals)
{
    script({{"R278\r", GetParam().answer}});
    if (GetParam().state)
        EXPECT_EQ(bms.string_state(3), *GetParam().state);
    else
        expect_error<tellwire::Error>([&] { bms.string_state(3); }, "string_state - no match found");
}

// The state ends at a second equals sign, so "278 = a=b" gives "a". Trimming covers tab, vertical
// tab, form feed and newline as well as spaces. In WrongLength the console claims 99 characters
// for a much shorter text, and the answer is rejected although "278 = OK" alone would parse.
INSTANTIATE_TEST_SUITE_P(
    Answers, StringStateAnswer,
    ::testing::Values(StateAnswerRow{"TrailingSpace", standard_answer("278 = 12 "), "12"},
                      StateAnswerRow{"SecondEquals", standard_answer("278 = a=b"), "a"},
                      StateAnswerRow{"AllWhitespace", standard_answer("278 =\t\v\f FAULT \n\t"), "FAULT"},
                      StateAnswerRow{"NothingAfter", standard_answer("278 ="), ""},
                      StateAnswerRow{"Utf8", standard_answer("278 = L\xc3\xa4uft"), "L\xc3\xa4uft"},
                      StateAnswerRow{"NoEquals", standard_answer("278 NORMAL"), std::nullopt},
                      StateAnswerRow{"Silent", "", std::nullopt},
                      StateAnswerRow{"WrongLength", "278 = OK\r99 chars answered\rReady.\r", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The four byte sequences are a byte that never occurs in UTF-8, a two-byte lead with nothing
// after it, an overlong form of "/" and an encoded surrogate. The loop keeps using one interface,
// so it also shows that a decoding error does not stop the next read from working.
TEST_F(Procedure, StringStateThatIsNotUtf8IsADecodingError)
{
    for (const char* bad : {"278 = \xff", "278 = \xc3", "278 = \xc0\xaf", "278 = \xed\xa0\x80"}) {
        line.expect("R278\r", standard_answer(bad));
        EXPECT_THROW(bms.string_state(3), tellwire::DecodingError) << testsupport::escaped(bad);
    }
}

// ---- firmware update ------------------------------------------------------

class Bootloader : public Procedure, public ::testing::WithParamInterface<std::pair<const char*, bool>> {};

// The version is compared as a number and not as text, which is why "0201" passes. Neighbours on
// both sides, 200 and 202, give false, so this is equality and not a minimum.
TEST_P(Bootloader, OnlyVersion201Passes)
{
    script({{"R5\r", standard_answer(GetParam().first)}});
    EXPECT_EQ(bms.check_bootloader(), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Versions, Bootloader,
                         ::testing::Values(std::pair{"005 = 201", true}, std::pair{"005 = 0201", true},
                                           std::pair{"005 = 200", false}, std::pair{"005 = 202", false}));

// The check has three outcomes: true, false for a readable but different version, and an error
// when no number can be read. Callers must not take false to cover the last case.
TEST_F(Procedure, UnmatchedBootloaderAnswerFailsRatherThanGivingFalse)
{
    script({{"R5\r", standard_answer("005 = x")}});
    expect_error<tellwire::Error>([&] { bms.check_bootloader(); }, "bootloader_version - no match found");
}

// Both calls go out in the order scripted, and the count of 12 is parsed from the text after the
// colon.
TEST_F(Procedure, EraseStepsHandOnTheConsoleAnswers)
{
    script({{"FLASH->ERASE\r", standard_answer("Start to erase flash")},
            {"FLASH->ERASED_PAGE\r", standard_answer("Erased sectors: 12")}});
    EXPECT_TRUE(bms.erase_flash());
    EXPECT_EQ(bms.erased_flash_sectors(), 12);
}

// One of two texts that confirm a page. The other, "Flash Sector Values Stored", is used for the
// second page in the transfer test below.
const std::string PAGE_STORED = standard_answer("Flash Page Values Saved");

// Hands out pages one at a time and checks that each is asked for only after
// the previous one's command has gone out and its answer has been taken.
struct Pages {
    // Keeps a reference to the line, so the line has to outlive this object. The pages are moved
    // in and owned here.
    explicit Pages(testsupport::MemoryPort& line, std::vector<std::string> pages)
        : line(line), pages(std::move(pages))
    {
    }

    std::optional<std::string> operator()()
    {
        // On the first call there is no earlier page to check. From then on pulled counts the
        // pages handed out, so pages[pulled - 1] is the latest one. The search runs over
        // everything written so far, so the pages in one test must differ or an earlier copy would
        // satisfy it.
        if (pulled > 0) {
            EXPECT_NE(line.written().find(pages[pulled - 1] + "\r"), std::string::npos)
                << "page " << pulled << " asked for before page " << pulled - 1 << " was sent";
            // An empty buffer means the confirmation was read in full before the next page was
            // requested.
            EXPECT_EQ(line.buffered(), "") << "page asked for before the previous one was confirmed";
        }
        // The checks above run before this return, so the closing call verifies the last page as
        // well. pulled is not raised here and stays equal to the number of pages delivered.
        if (pulled == pages.size())
            return std::nullopt;
        return pages[pulled++];
    }

    testsupport::MemoryPort& line;
    std::vector<std::string> pages;
    std::size_t pulled = 0;
};

TEST_F(Procedure, FirmwareGoesPageByPageThenReset)
{
    const std::vector<std::string> pages{":10000000AB", ":10001000CD", ":00000001FF"};
    script({{"FLASH->WRITE_PAGE :10000000AB\r", PAGE_STORED},
            {"FLASH->WRITE_PAGE :10001000CD\r", standard_answer("Flash Sector Values Stored")},
            {"FLASH->WRITE_PAGE :00000001FF\r", PAGE_STORED},
            {"RESET\r", "WAIT FOR SYSTEM RESTART...\r"}});
    // The source is passed through std::ref so that the calls count on this object. If a copy were
    // used, pulled would still be 0 when it is checked afterwards.
    Pages source(line, pages);
    std::vector<std::size_t> progress;
    EXPECT_TRUE(bms.send_firmware(std::ref(source), [&](std::size_t sent) { progress.push_back(sent); }));
    EXPECT_EQ(source.pulled, 3u);
    // Progress is the running count of pages sent, starting at 1, and not an index.
    EXPECT_EQ(progress, (std::vector<std::size_t>{1, 2, 3}));
}

// Having no pages is not an error: the reset still goes out and the call succeeds. The progress
// callback may be left out, as here.
TEST_F(Procedure, EmptyFirmwareSendsOnlyTheReset)
{
    script({{"RESET\r", "WAIT FOR SYSTEM RESTART...\r"}});
    EXPECT_TRUE(bms.send_firmware([] { return std::optional<std::string>{}; }));
}

// No RESET is scripted, so sending one after the refusal would fail the test. Progress stops at 1
// although two pages went out, because a page is reported after its confirmation and not when it
// is written.
TEST_F(Procedure, RefusedPageEndsTheTransferWithoutReset)
{
    script({{"FLASH->WRITE_PAGE one\r", PAGE_STORED},
            {"FLASH->WRITE_PAGE two\r", standard_answer("COMMAND ERROR")}});
    Pages source(line, {"one", "two", "three"});
    std::vector<std::size_t> progress;
    expect_error<tellwire::Error>(
        [&] { bms.send_firmware(std::ref(source), [&](std::size_t sent) { progress.push_back(sent); }); },
        "write_flash_sector - no match found");
    EXPECT_EQ(source.pulled, 2u);  // the third page is never produced
    EXPECT_EQ(progress, std::vector<std::size_t>{1});
}

// The page itself was accepted, yet the call throws. A caller that sees this error cannot conclude
// that the transfer of the pages failed.
TEST_F(Procedure, UnacknowledgedResetAfterTheLastPageIsReported)
{
    script({{"FLASH->WRITE_PAGE one\r", PAGE_STORED}, {"RESET\r", ""}});
    Pages source(line, {"one"});
    expect_error<tellwire::Error>([&] { bms.send_firmware(std::ref(source)); }, "bms_reset - no match found");
}

// ---- log downloads --------------------------------------------------------

std::string record_line(int n)
{
    // The line end belongs to the record, and the downloaded log is expected to keep it.
    return "LOG" + std::to_string(n) + ",12.5V,+3A\r\n";
}

// The commands that precede reading the records, with the console naming last as the latest one.
// The number is padded to three digits: 5 is sent as "005,0042".
Script LOG_START(int last)
{
    // The formatted text takes 33 characters for a number of up to three digits, so it fits with
    // its terminator. snprintf would cut a longer one short instead of overrunning.
    char answer[64];
    std::snprintf(answer, sizeof answer, "LAST RECORD SECTOR, NUM: %03d,0042", last);
    return {{"EXIT\r", standard_answer("REMOTE MODE is OFF")},
            {"TRACE OFF\r", standard_answer("TRACE MODE is OFF")},
            {"LOG\r", standard_answer(answer)}};
}

// last is the record number the console reports, and order lists the record numbers in the
// sequence in which they must be read.
struct RingRow {
    int last;
    std::vector<int> order;
};

// Both ends are included, so run(0, 0) holds the single value 0 and run(0, 31) holds 32 values.
std::vector<int> run(int from, int to)
{
    std::vector<int> out;
    for (int i = from; i <= to; ++i)
        out.push_back(i);
    return out;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class LogRing : public Procedure, public ::testing::WithParamInterface<RingRow> {};

// The callback receives the position in the download and not the record number. With last = 5 the
// first command is LOGREAD6, yet the value reported for it is 0, and the values run from 0 to 31
// whatever the starting point.
TEST_P(LogRing, ReadsOldestFirstAndReportsEachRecord)
{
    Script exchanges = LOG_START(GetParam().last);
    std::string expected;
    for (int n : GetParam().order) {
        exchanges.push_back({"LOGREAD" + std::to_string(n) + "\r", record_line(n)});
        expected += record_line(n);
    }
    script(exchanges);
    std::vector<int> progress;
    EXPECT_EQ(bms.download_log([&](int i) { progress.push_back(i); }), expected);
    EXPECT_EQ(progress, run(0, 31));
}

// Reading begins one past the last record. For 5 that is 6 to 31 and then 0 to 5; for 31 the
// start, 32, becomes 0. For 40 it starts at 41, and 32 reads end at 72 without ever meeting the
// value 32.
INSTANTIATE_TEST_SUITE_P(
    LastRecord, LogRing,
    ::testing::Values(RingRow{5, run(6, 31) + run(0, 5)}, RingRow{31, run(0, 31)}, RingRow{0, run(1, 31) + run(0, 0)},
                      // Only 32 wraps: a number beyond the ring is counted on as it stands.
                      RingRow{40, run(41, 72)}),
    [](const auto& info) { return "Last" + std::to_string(info.param.last); });

// Unlike a refused command, a record that stays silent is no error. Record 7 is missing from the
// result without any marker, so the caller receives 31 records and cannot see from the return
// value that one was skipped.
TEST_F(Procedure, SilentRecordAddsNothingAndTheRestFollow)
{
    Script exchanges = LOG_START(31);
    std::string expected;
    for (int n = 0; n < 32; ++n) {
        const bool silent = n == 7;
        exchanges.push_back({"LOGREAD" + std::to_string(n) + "\r", silent ? "" : record_line(n)});
        if (!silent)
            expected += record_line(n);
    }
    script(exchanges);
    EXPECT_EQ(bms.download_log(), expected);
}

// LOG is not sent once TRACE OFF fails, since the script ends there.
TEST_F(Procedure, LogDownloadStopsWhenTraceOffIsRefused)
{
    script({{"EXIT\r", standard_answer("REMOTE MODE is OFF")},
            {"TRACE OFF\r", standard_answer("TRACE MODE is ON")}});
    expect_error<tellwire::Error>([&] { bms.download_log(); }, "trace_off - no match found");
}

// Cancelled has no standard exception base, so this shows that the callback's own exception comes
// out unchanged. The callback runs after its record has been read: LOGREAD0 is used up, and
// LOGREAD1 is never written.
TEST_F(Procedure, CallbackErrorEndsTheLogDownload)
{
    script(LOG_START(31) + Script{{"LOGREAD0\r", record_line(0)}});
    struct Cancelled {};
    EXPECT_THROW(bms.download_log([](int) { throw Cancelled{}; }), Cancelled);
}

// Unlike the record download, this sends no TRACE OFF.
TEST_F(Procedure, VerboseLogReadsFirmwareThenTheLineAndReportsOnce)
{
    script({{"EXIT\r", standard_answer("huh")},  // no second EXIT here
            {"R0\r", standard_answer("000 = mcu_app 1.2.3.4")},
            {"LVERB\r", "V 12.5 3.1 ok\r\nleft for later\n"}});
    std::vector<int> progress;
    // The callback checks from inside that LVERB was already the last command written when
    // progress is reported.
    EXPECT_EQ(bms.download_lverb([&](int v) {
        EXPECT_TRUE(line.written().ends_with("LVERB\r"));
        progress.push_back(v);
    }),
              "V 12.5 3.1 ok\r\n");
    EXPECT_EQ(progress, std::vector<int>{1});
    // Reading stops at the first newline. What follows stays in the port's buffer and is neither
    // returned nor thrown away.
    EXPECT_EQ(line.buffered(), "left for later\n");
}

TEST_F(Procedure, VerboseLogStopsWhenTheFirmwareReadFails)
{
    script({{"EXIT\r", standard_answer("REMOTE MODE is OFF")}, {"R0\r", ""}});
    expect_error<tellwire::Error>([&] { bms.download_lverb(); }, "get_firmware - no match found");
}

// ---- ports ----------------------------------------------------------------

TEST(NoPortYet, EveryOperationFailsBeforeAnythingIsSent)
{
    // This test does without the fixture because SetUp would open a port. The line has no script,
    // so a write would also fail at once.
    testsupport::MemoryPort line;
    data::BatteryData battery;
    int opened = 0;
    cellgate::BatteryVxInterface bms(battery, [&](const std::string&, const config::LineSettings&) {
        ++opened;
        return line.share();
    });
    EXPECT_EQ(bms.interface, "");
    EXPECT_FALSE(bms.identifying);
    EXPECT_EQ(bms.ser, nullptr);

    // The std::function wrapper drops the differing return values so that all the operations fit
    // one list. The name beside each tells which one failed, as they share a loop.
    const std::vector<std::pair<const char*, std::function<void()>>> operations{
        {"identify_battery", [&] { bms.identify_battery(); }},
        {"write_mdb_address", [&] { bms.write_mdb_address(7); }},
        {"string_state", [&] { bms.string_state(1); }},
        {"check_bootloader", [&] { bms.check_bootloader(); }},
        {"erase_flash", [&] { bms.erase_flash(); }},
        {"erased_flash_sectors", [&] { bms.erased_flash_sectors(); }},
        {"send_firmware", [&] { bms.send_firmware([] { return std::optional<std::string>("page"); }); }},
        {"download_log", [&] { bms.download_log(); }},
        {"download_lverb", [&] { bms.download_lverb(); }},
    };
    for (const auto& [name, operation] : operations) {
        try {
            operation();
            ADD_FAILURE() << name << " ran without a port";
        } catch (const cellgate::Error& e) {
            // Looks for a fragment, so the rest of the message may vary between operations.
            EXPECT_NE(std::string(e.what()).find("no serial port is open"), std::string::npos) << name << ": " << e.what();
        }
    }
    // The operations do not open a port on their own, even though an opener is available.
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(line.written(), "");
    EXPECT_FALSE(battery.connected());
}

TEST_F(Procedure, ReopeningOpensTheNewPortBeforeReleasingTheOld)
{
    // Just the address is kept, to compare identity. The interface goes on owning the port.
    tellwire::Port* old = bms.ser.get();
    bms.set_interface("second");
    EXPECT_EQ(bms.ser.get(), old);  // naming a port changes nothing yet

    // The value -1 would show that the opener never ran. Each opening overwrites it, so the second
    // one decides. At that moment the fixture's port and the first port of other are both still
    // held, giving 2; releasing before opening would give 1.
    int open_while_opening = -1;
    std::string asked_for;
    cellgate::BatteryVxInterface other(battery, [&](const std::string& tty, const config::LineSettings&) {
        asked_for = tty;
        open_while_opening = line.open_shares();
        return line.share();
    });
    other.set_interface("first");
    other.open_interface();
    other.set_interface("second");
    other.open_interface();
    EXPECT_EQ(asked_for, "second");
    EXPECT_EQ(open_while_opening, 2);  // this fixture's port and other's first one
    EXPECT_EQ(line.open_shares(), 2);  // other's first port has been released
}

// The settings apply to one session. The opener sees them as soon as the session is constructed,
// and the last exchange carries the same timeout. Afterwards the global settings are unchanged,
// and a session made without settings gets the defaults again instead of the slow ones.
TEST_F(Procedure, SessionCarriesItsLineSettingsToThePort)
{
    config::LineSettings asked{};
    cellgate::BatteryVxInterface other(battery, [&](const std::string&, const config::LineSettings& settings) {
        asked = settings;
        return line.share();
    });
    const config::LineSettings defaults = config::line_settings();
    config::LineSettings slow = defaults;
    slow.baud_rate = 9600;
    slow.timeout = 4.5;
    {
        // The inner scope ends this session before the next one is made on the same interface.
        const cellgate::PortSession session(other, "memory", slow);
        EXPECT_EQ(asked.baud_rate, 9600);
        EXPECT_EQ(asked.timeout, 4.5);
        EXPECT_EQ(other.last_exchange().timeout_seconds, 4.5);
    }
    EXPECT_EQ(config::line_settings().timeout, defaults.timeout);
    const cellgate::PortSession next(other, "memory");
    EXPECT_EQ(asked.baud_rate, defaults.baud_rate);
    EXPECT_EQ(asked.timeout, defaults.timeout);
}

TEST_F(Procedure, FailedReopenKeepsTheOldPort)
{
    cellgate::BatteryVxInterface other(
        battery, [&](const std::string& tty, const config::LineSettings&) -> std::unique_ptr<tellwire::Port> {
            // The opener fails before it returns a port, so the interface has nothing to swap in
            // and must keep the one it holds.
            if (tty == "busy") throw tellwire::PortError("cannot open port busy: in use by another program");
            return line.share();
        });
    other.set_interface("free");
    other.open_interface();
    tellwire::Port* old = other.ser.get();
    other.set_interface("busy");
    expect_error<tellwire::PortError>([&] { other.open_interface(); },
                                      "cannot open port busy: in use by another program");
    EXPECT_EQ(other.ser.get(), old);
    script({{"R5\r", standard_answer("005 = 201")}});
    EXPECT_TRUE(other.check_bootloader());  // the old port still works
}

// Closing leaves the port object in ser, so this is not the case of having no port: the error is
// the port's own PortError, and still nothing is written.
TEST_F(Procedure, OperationOnAClosedPortGivesThePortsError)
{
    bms.ser->close();
    EXPECT_THROW(bms.identify_battery(), tellwire::PortError);
    EXPECT_EQ(line.written(), "");
}

// ---- a restart's start-up text ---------------------------------------------

// After RESET the interface reads the line until it is quiet, and goes on
// while what came is only line ends: the text proper may follow once the
// pack is up. What a port gives back as "quiet" is scripted here, one chunk
// a call; an empty chunk is a line that stayed silent to the limit.
class QuietLine final : public tellwire::Port {
public:
    explicit QuietLine(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}
    void write(std::string_view) override {}
    // Always acknowledges, so bms_reset goes straight on to the settling phase that these tests
    // measure.
    std::string read_until(std::string_view) override { return "WAIT FOR SYSTEM RESTART...\r"; }
    // Records its arguments before anything else, so calls made after the chunks have run out are
    // counted too. Those return an empty string, which lets a loop that reads too often show up as
    // a wrong count.
    std::string read_until_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) override
    {
        quiet_asked.push_back(quiet);
        limits.push_back(limit);
        if (chunks_.empty())
            return {};
        std::string chunk = chunks_.front();
        chunks_.erase(chunks_.begin());
        return chunk;
    }
    void close() override {}

    std::vector<std::chrono::milliseconds> quiet_asked;
    std::vector<std::chrono::milliseconds> limits;

private:
    std::vector<std::string> chunks_;
};

struct SettleRow {
    const char* name;
    std::vector<std::string> chunks;
    std::size_t reads;  // read_until_quiet calls the settle makes
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages.
// Without it, the struct would be shown as raw bytes.
void PrintTo(const SettleRow& row, std::ostream* os) { *os << row.name; }

class RestartSettle : public ::testing::TestWithParam<SettleRow> {};

TEST_P(RestartSettle, ReadsUntilQuietAfterTextThatIsMoreThanLineEnds)
{
    data::BatteryData battery;
    // A view into the port that bms owns after opening. It is valid as long as bms keeps that
    // port.
    QuietLine* line = nullptr;
    cellgate::BatteryVxInterface bms{battery, [&](const std::string&, const config::LineSettings&) {
                                         auto port = std::make_unique<QuietLine>(GetParam().chunks);
                                         line = port.get();
                                         return port;
                                     }};
    bms.set_interface("memory");
    bms.open_interface();
    EXPECT_TRUE(bms.bms_reset());
    // An ASSERT and not an EXPECT, because the loop below indexes by the expected count and would
    // run past the vectors if fewer calls were made.
    ASSERT_EQ(line->quiet_asked.size(), GetParam().reads);
    for (std::size_t i = 0; i < GetParam().reads; ++i) {
        EXPECT_EQ(line->quiet_asked[i], std::chrono::milliseconds(50));
        EXPECT_GT(line->limits[i].count(), 0);
        // TIMEOUT is in seconds and the limit in milliseconds, hence the factor of 1000.
        EXPECT_LE(line->limits[i].count(), config::TIMEOUT * 1000) << "bounded by the read timeout";
    }
}

// "\n" is only a line end, so a second read follows and its text ends the wait. With "\r\n" and
// then silence, the empty result ends it, also after two reads. If the first read is already empty
// there is no second one, so a silent pack costs at most one limit.
INSTANTIATE_TEST_SUITE_P(
    StartUpText, RestartSettle,
    ::testing::Values(SettleRow{"TextAtOnce", {"VX7K BMS restarted\r\n"}, 1},
                      SettleRow{"LineEndFirstThenText", {"\n", "VX7K BMS restarted\r\n"}, 2},
                      SettleRow{"LineEndsOnly", {"\r\n", ""}, 2},
                      SettleRow{"Nothing", {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
