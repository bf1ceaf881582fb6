// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cellgate/ports.hpp"
#include "frame/interface_selection.hpp"
#include "raw_client.hpp"
#include "script.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using namespace std::chrono_literals;
using simtest::RawClient;
using simtest::standard;
using simtest::Step;
using simtest::trace_line;
using vx7ksim::Options;
using vx7ksim::Simulator;

Options quiet(std::function<void(Options&)> change = {})
{
    Options options;
    options.register_port = false;
    if (change)
        change(options);
    return options;
}

std::size_t open_fds()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// ---- the standard answer and what each command answers ---------------------

struct AnswerCase {
    const char* command;
    const char* text;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << '"' << c.command << '"'; }

class StandardAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(StandardAnswer, IsTextLengthLineAndPromptAndNothingMore)
{
    Simulator sim(quiet([](Options& o) {
        o.identity = {42, "mcu_app 9.8.7.6", "SN_77", "BMS_X1", 200, {"A", "B", "C", "D", "E"}};
    }));
    RawClient client(sim.port_path());

    EXPECT_EQ(client.exchange(GetParam().command), standard(GetParam().text));
    // A stray byte after the prompt would start the next answer; R5 is
    // answered also once an erase has left the pack without firmware.
    EXPECT_EQ(client.exchange("R5"), standard("005 = 200"));
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{GetParam().command, "R5"}));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, StandardAnswer,
    testing::Values(AnswerCase{"R0", "000 = mcu_app 9.8.7.6"}, AnswerCase{"R5", "005 = 200"},
                    AnswerCase{"R11", "011 = BMS_X1"}, AnswerCase{"R209", "209 = 42"},
                    AnswerCase{"R210", "210 = SN_77"}, AnswerCase{"R276", "276 = A"},
                    AnswerCase{"R280", "280 = E"}, AnswerCase{"R281", "COMMAND ERROR"},
                    AnswerCase{"R1", "COMMAND ERROR"}, AnswerCase{"Rx", "COMMAND ERROR"},
                    AnswerCase{"W209=5", "OK"}, AnswerCase{"W209=", "COMMAND ERROR"},
                    AnswerCase{"W210=5", "COMMAND ERROR"}, AnswerCase{"ACT->FLASH", "ACT values copied to FLASH"},
                    AnswerCase{"COUNTER, INIT SOC", "SOC INITIALIZED"},
                    AnswerCase{"COUNTER, INIT COUNTER", "COUNTERS INITIALIZED"},
                    AnswerCase{"FLASH->ERASE", "Start to erase flash"},
                    AnswerCase{"FLASH->WRITE_PAGE", "COMMAND ERROR"}, AnswerCase{"reset", "COMMAND ERROR"},
                    AnswerCase{"", "COMMAND ERROR"}));

// A display's control sequences and Latin-1 letters are bytes like any other:
// answered unchanged, one count each (written out here, not recomputed).
TEST(Simulator, AnswersControlAndHighBytesInTextsAndCountsEachOne)
{
    Simulator sim(quiet([](Options& o) {
        o.identity.firmware = "mcu_app \xb5";
        o.identity.strings = {"\x1b[2J", "\b", "\xe9t\xe9", "", "NORMAL"};
    }));
    RawClient client(sim.port_path());
    const std::vector<Step> script = {
        {"R0", "000 = mcu_app \xb5\r16 chars answered\rReady.\r"},
        {"R276", "276 = \x1b[2J\r11 chars answered\rReady.\r"},
        {"R277", "277 = \b\r8 chars answered\rReady.\r"},
        {"R278", "278 = \xe9t\xe9\r10 chars answered\rReady.\r"},
        {"R279", "279 = \r7 chars answered\rReady.\r"},
    };
    simtest::play(client, script);

    const std::string lverb = client.exchange("LVERB", "\n");
    EXPECT_EQ(lverb, sim.lverb_line());
    EXPECT_TRUE(lverb.starts_with("LVERB mcu_app \xb5 ")) << lverb;
    EXPECT_TRUE(lverb.ends_with(" S1=\x1b[2J S2=\b S3=\xe9t\xe9 S4= S5=NORMAL\r\n")) << lverb;
}

TEST(Simulator, AnswersAnUnpacedIdentificationInMilliseconds)
{
    Simulator sim(quiet());
    RawClient client(sim.port_path());
    const auto start = std::chrono::steady_clock::now();
    for (const char* command : {"EXIT", "R209", "R0", "R0", "R210", "R11"})
        ASSERT_TRUE(client.exchange(command).ends_with("Ready.\r")) << command;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms);
}

TEST(Simulator, IgnoresAStrayLineFeedAndSurvivesAClientReopening)
{
    Simulator sim(quiet());
    {
        RawClient first(sim.port_path());
        first.write("\nR209\r");
        EXPECT_EQ(first.read_until("Ready.\r"), standard("209 = 17"));
    }
    RawClient second(sim.port_path());
    EXPECT_EQ(second.exchange("R5"), standard("005 = 201"));
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"R209", "R5"}));
}

// ---- remote mode, restart and the address ----------------------------------

TEST(Simulator, ExitLeavesRemoteModeOnceAndResetBringsItBack)
{
    Simulator sim(quiet());
    RawClient client(sim.port_path());
    EXPECT_EQ(client.exchange("EXIT"), standard("REMOTE MODE is OFF"));
    EXPECT_EQ(client.exchange("EXIT"), standard("COMMAND ERROR"));

    EXPECT_EQ(client.exchange("RESET", "\r"), "WAIT FOR SYSTEM RESTART...\r");
    // The start-up text follows the first line at once and is no standard answer.
    const std::string startup = client.read_until("\n");
    EXPECT_TRUE(startup.ends_with("\r\n")) << startup;
    EXPECT_EQ(startup.find("Ready."), std::string::npos);

    EXPECT_EQ(client.exchange("EXIT"), standard("REMOTE MODE is OFF"));
}

class AddressAcrossReset : public testing::TestWithParam<bool> {};

TEST_P(AddressAcrossReset, SurvivesOnlyWhenCopiedToFlash)
{
    const bool copy_to_flash = GetParam();
    Simulator sim(quiet());
    RawClient client(sim.port_path());

    EXPECT_EQ(client.exchange("W209=23"), standard("OK"));
    EXPECT_EQ(client.exchange("R209"), standard("209 = 23"));
    EXPECT_EQ(sim.unit_id(), 23);
    if (copy_to_flash) {
        EXPECT_EQ(client.exchange("ACT->FLASH"), standard("ACT values copied to FLASH"));
    }
    client.exchange("RESET", "\r");
    client.read_until("\n");

    const int expected = copy_to_flash ? 23 : 17;
    EXPECT_EQ(client.exchange("R209"), standard("209 = " + std::to_string(expected)));
    EXPECT_EQ(sim.unit_id(), expected);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutActToFlash, AddressAcrossReset, testing::Bool());

// ---- flash -------------------------------------------------------------------

// With the total reported, every answer says " of 8" after its count, and
// its answer-length line counts those bytes too.
class ErasedSectors : public testing::TestWithParam<bool> {};

TEST_P(ErasedSectors, CountUpToTheTotal)
{
    const bool report_total = GetParam();
    const std::string of_total = report_total ? " of 8" : "";
    Simulator sim(quiet([report_total](Options& o) {
        o.erase_total = 8;
        // Long enough that a loaded machine still asks before the erase ends.
        o.erase_time = 400ms;
        o.report_erase_total = report_total;
    }));
    RawClient client(sim.port_path());
    EXPECT_EQ(client.exchange("FLASH->ERASED_PAGE"), standard("Erased sectors: 0" + of_total));
    ASSERT_EQ(client.exchange("FLASH->ERASE"), standard("Start to erase flash"));

    const std::regex answer("Erased sectors: (\\d+)" + of_total + R"(\r(\d+) chars answered\rReady\.\r)");
    std::vector<int> seen;
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while ((seen.empty() || seen.back() < 8) && std::chrono::steady_clock::now() < deadline) {
        std::smatch m;
        const std::string reply = client.exchange("FLASH->ERASED_PAGE");
        ASSERT_TRUE(std::regex_match(reply, m, answer)) << reply;
        seen.push_back(std::stoi(m[1]));
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_LT(seen.front(), 8) << "the erase must take time";
    EXPECT_EQ(seen.back(), 8);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(client.exchange("FLASH->ERASED_PAGE"), standard("Erased sectors: 8" + of_total));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutTheTotal, ErasedSectors, testing::Bool());

TEST(Simulator, StoresPageTextsAndAnEraseClearsThem)
{
    Simulator sim(quiet());
    RawClient client(sim.port_path());
    EXPECT_EQ(client.exchange("FLASH->WRITE_PAGE :10000000AB"), standard("Flash Page Values Saved"));
    EXPECT_EQ(client.exchange("FLASH->WRITE_PAGE  two words "), standard("Flash Page Values Saved"));
    EXPECT_EQ(sim.pages(), (std::vector<std::string>{":10000000AB", " two words "}));
    client.exchange("FLASH->ERASE");
    EXPECT_TRUE(sim.pages().empty());
}

// ---- the log ---------------------------------------------------------------

class LogRing : public testing::TestWithParam<int> {};

TEST_P(LogRing, ReadFromAfterTheLastRecordGivesOldestToNewest)
{
    const int last = GetParam();
    Simulator sim(quiet([last](Options& o) { o.last_record = last; }));
    RawClient client(sim.port_path());

    char head[40];
    std::snprintf(head, sizeof head, "LAST RECORD SECTOR, NUM: %03d,", last);
    const std::string log = client.exchange("LOG");
    EXPECT_TRUE(std::regex_match(log, std::regex(std::string(head) + R"(\d{4}\r34 chars answered\rReady\.\r)")))
        << log;

    const auto records = sim.log_records();
    std::set<std::string> distinct;
    std::string previous_stamp;
    for (int i = 1; i <= 32; ++i) {
        const int n = (last + i) % 32;
        const std::string line = client.exchange("LOGREAD" + std::to_string(n), "\n");
        EXPECT_EQ(line, records[static_cast<std::size_t>(n)]);
        ASSERT_TRUE(line.ends_with("\r\n")) << line;
        EXPECT_EQ(line.find('\n'), line.size() - 1);
        char number[8];
        std::snprintf(number, sizeof number, "%02d", n);
        EXPECT_NE(line.find(number), std::string::npos) << line;
        // The second field is the record's time: the ring read this way is in order.
        const std::string stamp = line.substr(line.find(' ') + 1, 19);
        EXPECT_GT(stamp, previous_stamp) << line;
        previous_stamp = stamp;
        distinct.insert(line);
    }
    EXPECT_EQ(distinct.size(), 32u);
}

INSTANTIATE_TEST_SUITE_P(LastRecords, LogRing, testing::Values(5, 31, 0));

TEST(Simulator, LogReadOutsideTheRingAndTheVerboseLine)
{
    Simulator sim(quiet());
    RawClient client(sim.port_path());
    for (const char* command : {"LOGREAD32", "LOGREAD-1", "LOGREAD", "LOGREADx"})
        EXPECT_EQ(client.exchange(command, "\n"), "COMMAND ERROR\r\n") << command;

    const std::string lverb = client.exchange("LVERB", "\n");
    EXPECT_EQ(lverb, sim.lverb_line());
    EXPECT_GT(lverb.size(), 200u);
    EXPECT_EQ(lverb.find_first_of("\r\n"), lverb.size() - 2);
    EXPECT_EQ(client.exchange("R209"), standard("209 = 17"));
}

// A cut record ends its answer halfway; the next command gets its own answer
// whole, which shows that the rest of the record never came.
TEST(Simulator, CutRecordsSendHalfTheirBytesWithoutTheLineFeed)
{
    Simulator sim(quiet([](Options& o) { o.cut_records = {3, 31}; }));
    RawClient client(sim.port_path());
    const auto records = sim.log_records();
    std::vector<std::string> sent;
    for (const int n : {3, 4, 31, 3}) {
        const std::string& record = records[static_cast<std::size_t>(n)];
        const bool cut = n != 4;
        const std::string command = "LOGREAD" + std::to_string(n);
        client.write(command + "\r");
        // A cut read must run out; half a record arrives long before that.
        const std::string got = client.read_until("\n", cut ? 500ms : 3000ms);
        EXPECT_EQ(got, cut ? record.substr(0, record.size() / 2) : record) << command;
        EXPECT_EQ(client.exchange("R209"), standard("209 = 17")) << "after " << command;
        sent.insert(sent.end(), {command, "R209"});
    }
    EXPECT_EQ(sim.commands(), sent);
}

// ---- faults ----------------------------------------------------------------

struct FaultCase {
    const char* name;
    std::function<void(Options&)> fault;
    std::vector<Step> script;
    std::vector<std::string> pages;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, ScriptedExchange)
{
    Simulator sim(quiet(GetParam().fault));
    RawClient client(sim.port_path());
    simtest::play(client, GetParam().script);
    EXPECT_EQ(sim.pages(), GetParam().pages);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Faults,
    testing::Values(
        FaultCase{"SilentOnce",
                  [](Options& o) { o.silent = {{"R209", 1}}; },
                  {{"R209", ""}, {"R210", standard("210 = VX7K200A0001")}, {"R209", standard("209 = 17")}},
                  {}},
        FaultCase{"SilentForAPrefix",
                  [](Options& o) { o.silent = {{"FLASH->WRITE_PAGE *", -1}}; },
                  {{"FLASH->WRITE_PAGE A", ""},
                   {"FLASH->WRITE_PAGE B", ""},
                   {"TRACE OFF", standard("TRACE MODE is OFF")}},
                  {}},
        FaultCase{"SilentOnceAfterTwo",
                  [](Options& o) { o.silent = {{"FLASH->ERASED_PAGE", 1, 2}}; },
                  {{"FLASH->ERASED_PAGE", standard("Erased sectors: 0")},
                   {"FLASH->ERASED_PAGE", standard("Erased sectors: 0")},
                   {"FLASH->ERASED_PAGE", ""},
                   {"R209", standard("209 = 17")},
                   {"FLASH->ERASED_PAGE", standard("Erased sectors: 0")}},
                  {}},
        // The second fault counts only the lines the first let through.
        FaultCase{"FaultsTakeALineInTheirOrder",
                  [](Options& o) { o.silent = {{"R209", 1}, {"R209", 1, 1}}; },
                  {{"R209", ""},
                   {"R209", standard("209 = 17")},
                   {"R209", ""},
                   {"R209", standard("209 = 17")}},
                  {}},
        FaultCase{"WrongLengthOnce",
                  [](Options& o) { o.wrong_length = {{"R0", 1}}; },
                  {{"R0", "000 = mcu_app 1.2.3.4\r23 chars answered\rReady.\r"},
                   {"R0", standard("000 = mcu_app 1.2.3.4")}},
                  {}},
        FaultCase{"WrongLengthAlwaysAfterOne",
                  [](Options& o) { o.wrong_length = {{"R0", -1, 1}}; },
                  {{"R0", standard("000 = mcu_app 1.2.3.4")},
                   {"R0", "000 = mcu_app 1.2.3.4\r23 chars answered\rReady.\r"},
                   {"R0", "000 = mcu_app 1.2.3.4\r23 chars answered\rReady.\r"}},
                  {}},
        FaultCase{"CrLf",
                  [](Options& o) { o.crlf = true; },
                  {{"R209", "209 = 17\r\n9 chars answered\r\nReady.\r\n", "Ready.\r\n"},
                   {"RESET", "WAIT FOR SYSTEM RESTART...\r\n", "\r\n"},
                   {"", "VX7K BMS restarted\r\n", "\n"},
                   {"EXIT", "REMOTE MODE is OFF\r\n19 chars answered\r\nReady.\r\n", "Ready.\r\n"}},
                  {}},
        FaultCase{"RefusePageCountsFromTheLastErase",
                  [](Options& o) { o.refuse_page = 1; },
                  {{"FLASH->WRITE_PAGE P0", standard("Flash Page Values Saved")},
                   {"FLASH->WRITE_PAGE P1", standard("Flash Page Write Error")},
                   {"FLASH->WRITE_PAGE P2", standard("Flash Page Values Saved")},
                   {"FLASH->ERASE", standard("Start to erase flash")},
                   {"FLASH->WRITE_PAGE Q0", standard("Flash Page Values Saved")},
                   {"FLASH->WRITE_PAGE Q1", standard("Flash Page Write Error")}},
                  {"Q0"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PacingCase {
    const char* name;
    std::function<void(Options&)> option;
    std::chrono::milliseconds at_least;
    std::size_t min_reads;
};

void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.name; }

class Pacing : public testing::TestWithParam<PacingCase> {};

TEST_P(Pacing, DelaysTheAnswerWithoutChangingIt)
{
    Simulator sim(quiet(GetParam().option));
    RawClient client(sim.port_path());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.exchange("R0"), standard("000 = mcu_app 1.2.3.4"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, GetParam().at_least);
    EXPECT_GE(client.reads(), GetParam().min_reads);
}

INSTANTIATE_TEST_SUITE_P(
    Options, Pacing,
    testing::Values(PacingCase{"Latency", [](Options& o) { o.latency = 60ms; }, 60ms, 1},
                    // 48 bytes at 480 bytes a second, in pieces as they fall due.
                    PacingCase{"LineSpeed", [](Options& o) { o.line_speed = 4800; }, 95ms, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// The client either waits after its last answer or goes on with the next
// command, as a procedure does; either way its answers arrive, then the hang-up.
class DropAfter : public testing::TestWithParam<bool> {};

TEST_P(DropAfter, DeliversTheAnswersThenHangsUpTheClient)
{
    Simulator sim(quiet([](Options& o) { o.drop_after = 2; }));
    RawClient client(sim.port_path());
    EXPECT_EQ(client.exchange("R209"), standard("209 = 17"));
    EXPECT_EQ(client.exchange("R5"), standard("005 = 201"));
    if (GetParam())
        client.write("R0\r");
    EXPECT_TRUE(client.sees_hangup());
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"R209", "R5"}));
}

INSTANTIATE_TEST_SUITE_P(WaitingOrSendingOn, DropAfter, testing::Bool());

// ---- the trace stream -------------------------------------------------------

// Reads up to and including `answer`, in front of which only whole trace lines
// may come; counts them.
int traces_before(RawClient& client, const std::string& answer)
{
    const std::string got = client.read_until(answer, 10s);
    if (!got.ends_with(answer)) {
        ADD_FAILURE() << "no whole answer in " << testing::PrintToString(got);
        return 0;
    }
    std::string_view rest(got);
    rest.remove_suffix(answer.size());
    int traces = 0;
    for (; rest.starts_with(trace_line); ++traces)
        rest.remove_prefix(trace_line.size());
    EXPECT_EQ(rest, "") << "only whole trace lines come between answers";
    return traces;
}

// Delayed and paced answers span several trace intervals: the trace goes on
// around them, never inside one, and TRACE OFF does not stop it.
TEST(TraceStream, FlowsBetweenWholeAnswersWhileTheyAreDelayedOrPaced)
{
    constexpr auto interval = 100ms;
    const auto start = std::chrono::steady_clock::now();
    Simulator sim(quiet([interval](Options& o) {
        o.trace_interval = interval;
        o.latency = 300ms;
        // LVERB takes about a third of a second at this speed.
        o.line_speed = 9600;
    }));
    RawClient client(sim.port_path());
    const std::vector<std::pair<std::string, std::string>> exchanges = {
        {"TRACE OFF", standard("TRACE MODE is OFF")},
        {"LVERB", sim.lverb_line()},
        {"R209", standard("209 = 17")},
    };
    int traces = 0;
    for (const auto& [command, answer] : exchanges) {
        client.write(command + "\r");
        traces += traces_before(client, answer);
    }
    EXPECT_EQ(client.read_until(trace_line), trace_line) << "the trace goes on after the answers";
    ++traces;
    const auto elapsed = std::chrono::steady_clock::now() - start;

    // About one an interval for well over a second: bounds a stalled stream
    // and a flood, not the pace.
    EXPECT_GE(traces, 4);
    EXPECT_LE(traces, elapsed / interval + 1);
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"TRACE OFF", "LVERB", "R209"}));
}

TEST(TraceStream, GoesOnWhileAnAnswerWaitsAndStopsPromptly)
{
    Simulator sim(quiet([](Options& o) {
        o.trace_interval = 20ms;
        o.latency = 30s;
    }));
    RawClient client(sim.port_path());
    client.write("R0\r");
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (sim.commands().empty() && std::chrono::steady_clock::now() < deadline)
        client.read_until(trace_line);
    ASSERT_EQ(sim.commands(), std::vector<std::string>{"R0"});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(client.read_until(trace_line), trace_line) << "while R0 waits for its answer";

    const auto start = std::chrono::steady_clock::now();
    sim.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// A serial line loses what nobody reads; the pseudo-terminal would keep it,
// so a client that comes back finds a few trace lines, not all that fell due,
// and the console still answers.
TEST(TraceStream, LeavesOutLinesAClientDoesNotRead)
{
    Simulator sim(quiet([](Options& o) { o.trace_interval = 5ms; }));
    RawClient client(sim.port_path());
    std::this_thread::sleep_for(400ms);  // some 80 lines fall due
    const std::string backlog = client.read_until("never sent", 50ms);
    EXPECT_TRUE(backlog.starts_with(trace_line)) << backlog;
    EXPECT_LT(backlog.size(), 40 * trace_line.size());

    client.write("R209\r");
    traces_before(client, standard("209 = 17"));
}

// Without firmware nothing traces; the trace comes back with the firmware
// that an update restores.
TEST(TraceStream, WaitsForTheFirmware)
{
    Simulator sim(quiet([](Options& o) {
        o.trace_interval = 10ms;
        o.no_firmware = vx7ksim::NoFirmware::CommandError;
    }));
    RawClient client(sim.port_path());
    EXPECT_EQ(client.read_until("\n", 200ms), "") << "some 20 lines fell due";
    simtest::play(client, {{"FLASH->ERASE", standard("Start to erase flash")},
                           {"FLASH->WRITE_PAGE A", standard("Flash Page Values Saved")},
                           {"RESET", "WAIT FOR SYSTEM RESTART...\rVX7K BMS restarted\r\n", "\n"}});
    EXPECT_EQ(client.read_until(trace_line), trace_line);
}

// ---- registration and resources --------------------------------------------

TEST(Simulator, RegistersALinkToItsPortWhileItRuns)
{
    std::string link;
    {
        Simulator sim;
        Simulator other;
        link = sim.registered_link();
        namespace fs = std::filesystem;
        ASSERT_FALSE(link.empty());
        EXPECT_EQ(fs::path(link).parent_path(), fs::path(data::simulated_ports_folder()));
        EXPECT_TRUE(fs::path(link).filename().string().starts_with(
            "VX7K-sim-" + std::to_string(::getpid()) + "-"));
        EXPECT_EQ(fs::read_symlink(link), sim.port_path());
        EXPECT_NE(other.registered_link(), link);

        const auto ports = cellgate::available_ports();
        EXPECT_NE(std::find(ports.begin(), ports.end(), link), ports.end());
        RawClient client(link);
        EXPECT_EQ(client.exchange("R209"), standard("209 = 17"));
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    EXPECT_TRUE(Simulator(quiet()).registered_link().empty());
}

TEST(Simulator, LeavesNoDescriptorOpenOnAnyPath)
{
    const std::size_t before = open_fds();
    {
        Simulator sim(quiet());
        RawClient client(sim.port_path());
        client.exchange("R0");
    }
    {
        Simulator sim(quiet([](Options& o) { o.drop_after = 1; }));
        RawClient client(sim.port_path());
        client.exchange("R0");
        EXPECT_TRUE(client.sees_hangup());
    }
    {
        Simulator sim;
        sim.stop();
        sim.stop();
    }
    for (const auto& invalid : std::vector<std::function<void(Options&)>>{
             [](Options& o) { o.line_speed = -1; },
             // A negative interval would be due at every turn: a flood of trace lines.
             [](Options& o) { o.trace_interval = -1ms; },
             [](Options& o) { o.silent = {{"R0", 1, -1}}; },
             [](Options& o) { o.cut_records = {32}; },
         })
        EXPECT_THROW(Simulator(quiet(invalid)), std::invalid_argument);
    EXPECT_EQ(open_fds(), before);
}

}  // namespace
