// SPDX-License-Identifier: Apache-2.0
// The battery procedures through init_serial against the simulated console on
// a pseudo-terminal: what the console received, what came back, and how long
// it took. The exact answer cases live with the in-memory tests.
#include "cellgate/battery_vx_interface.hpp"
#include "cellgate/page_image.hpp"
#include "cellgate/procedures.hpp"
#include "cellgate/serial_port.hpp"
#include "cellgate/tracing_port.hpp"

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include <QThread>

#include <gtest/gtest.h>

#include "line_settings.hpp"
#include "tellwire/commands.hpp"
#include "tellwire/errors.hpp"
#include "tellwire/transport.hpp"
#include "testsupport/sample_pack.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Commands = std::vector<std::string>;

// The steady clock never goes backwards, so a change of the system time during a test cannot
// distort the measured duration.
double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes the left list by value and appends to that copy, so shared constants such as
// IDENTITY_READS stay unchanged when expected sequences are put together.
Commands operator+(Commands a, const Commands& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What identification sends after its one or two EXITs, in this order. R0 is there twice because
// the console does receive it twice; the comparisons count duplicates.
const Commands IDENTITY_READS{"R209", "R0", "R0", "R210", "R11"};

class Console : public ::testing::Test {
protected:
    // Starts the console and opens its port; line settings changed before
    // this call apply to the port.
    void start(vx7ksim::Options options = {})
    {
        // Overrides whatever the caller passed, so no test using start() can turn registration on.
        options.register_port = false;
        sim = std::make_unique<vx7ksim::Simulator>(std::move(options));
        // The path is known only once the simulator exists, so the console has to be created
        // before the interface is given its port.
        bms.set_interface(sim->port_path());
        bms.open_interface();
    }

    cellgate_test::LineSettings restore;
    std::unique_ptr<vx7ksim::Simulator> sim;  // outlives the port
    data::BatteryData battery;
    cellgate::BatteryVxInterface bms{battery};
};

// The Mismatch lines that a wrongly framed answer provokes stay out of the
// test's output.
class QuietMismatches {
public:
    // `lines` is constructed before this body runs and destroyed after the destructor's body, so
    // the global stream pointer never refers to a dead object through this class.
    QuietMismatches() { tellwire::set_mismatch_stream(lines); }
    ~QuietMismatches() { tellwire::set_mismatch_stream(std::cout); }
    std::ostringstream lines;
};

// ---- identification -------------------------------------------------------

struct IdentifyRow {
    const char* name;
    // With 2, both EXITs read false, yet the expected list still holds only two: identification
    // goes on to its reads without trying a third.
    int spoiled_exits;  // EXIT answers whose length line is wrong, so EXIT reads false
    Commands exits;
};

class Identify : public Console, public ::testing::WithParamInterface<IdentifyRow> {};

TEST_P(Identify, SendsTheExitsAndReadsAndTakesMillisecondsNotTimeouts)
{
    vx7ksim::Options options;
    if (GetParam().spoiled_exits > 0)
        options.wrong_length.push_back({"EXIT", GetParam().spoiled_exits});
    start(options);
    QuietMismatches quiet;

    const auto begin = Clock::now();
    bms.identify_battery();
    EXPECT_LT(seconds_since(begin), 0.25 * config::TIMEOUT);
    EXPECT_EQ(sim->commands(), GetParam().exits + IDENTITY_READS);
    EXPECT_EQ(battery.snapshot(), testsupport::SAMPLE_PACK);
}

INSTANTIATE_TEST_SUITE_P(FirstExit, Identify,
                         ::testing::Values(IdentifyRow{"True", 0, {"EXIT"}},
                                           IdentifyRow{"False", 1, {"EXIT", "EXIT"}},
                                           IdentifyRow{"FalseTwice", 2, {"EXIT", "EXIT"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A console that answers nothing costs one read timeout per unanswered read:
// EXIT, the second EXIT and R209, after which identification gives up.
TEST_F(Console, SilentPackCostsOneTimeoutPerUnansweredRead)
{
    // Set before start(), because the port takes its line settings when it is opened.
    config::TIMEOUT = 0.3;
    vx7ksim::Options options;
    options.silent.push_back({"*", -1});
    start(options);

    const auto begin = Clock::now();
    // The inner handler checks the message and rethrows, so that the outer macro can still check
    // the type. One macro alone would cover only one of the two.
    EXPECT_THROW(
        {
            try {
                bms.identify_battery();
            } catch (const tellwire::Error& e) {
                EXPECT_STREQ(e.what(), "read_mdb_address - no match found");
                throw;
            }
        },
        tellwire::Error);
    const double elapsed = seconds_since(begin);
    // Three timeouts of 0.3 s make 0.9 s, so the accepted range is 0.89 s to 1.15 s. Two waits
    // (0.6 s) fall below it and four (1.2 s) above it, which pins the number of waits exactly.
    EXPECT_GE(elapsed, 3 * 0.3 - 0.01);
    EXPECT_LT(elapsed, 3 * 0.3 + 0.25);
    EXPECT_EQ(sim->commands(), (Commands{"EXIT", "EXIT", "R209"}));
    EXPECT_FALSE(battery.connected());
}

// The read timeout measures silence: an answer slower than the timeout in
// total, but without a pause that long, is read whole.
TEST_F(Console, SlowLineIsReadAsLongAsBytesKeepComing)
{
    // The answer takes nearly three times this long, so a deadline counted from the start of the
    // read would cut it off. The gaps between bytes stay far below 0.1 s.
    config::TIMEOUT = 0.1;
    vx7ksim::Options options;
    options.line_speed = 1200;  // the address answer takes about 0.28 s
    start(options);
    EXPECT_EQ(tellwire::read_mdb_address(*bms.ser), 17);
}

struct DropRow {
    const char* name;
    vx7ksim::Options options;
    Commands received;  // everything the console got before the line went
};

// Builds options for a console that hangs up after `after` commands. With `silent_last` the first
// R0 also goes unanswered; at `after` = 3 that is the last command received, since EXIT and R209
// come before it.
vx7ksim::Options dropping(int after, bool silent_last)
{
    vx7ksim::Options options;
    options.drop_after = after;
    if (silent_last)
        options.silent.push_back({"R0", 1});
    return options;
}

class DroppedLine : public Console, public ::testing::WithParamInterface<DropRow> {};

// Checks that a lost line is reported as the port's own error and ends the procedure. With the
// timeout at 5 s, finishing within 1 s shows that the loss itself was noticed, not a timeout. The
// command list shows that nothing more reached the console.
TEST_P(DroppedLine, GivesThePortsErrorAtOnceAndStops)
{
    config::TIMEOUT = 5;
    start(GetParam().options);

    const auto begin = Clock::now();
    try {
        bms.identify_battery();
        // Reached only if identification returns normally; without it, a missing exception would
        // let the test go on unnoticed.
        ADD_FAILURE() << "identified over a dropped line";
    } catch (const tellwire::PortError& e) {
        EXPECT_EQ(e.what(), sim->port_path() + ": device disconnected");
    }
    EXPECT_LT(seconds_since(begin), 1.0);
    EXPECT_EQ(sim->commands(), GetParam().received);
    EXPECT_FALSE(battery.connected());
}

INSTANTIATE_TEST_SUITE_P(
    Moments, DroppedLine,
    ::testing::Values(
        // The console hangs up instead of answering R0: the waiting read sees it.
        DropRow{"WhileWaitingForAnAnswer", dropping(3, true), {"EXIT", "R209", "R0"}},
        // The console answers R0 and hangs up: the next command cannot go out.
        DropRow{"BeforeTheNextCommand", dropping(3, false), {"EXIT", "R209", "R0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Console, PortOpenedTwiceFailsAndTheOpenHandleStays)
{
    start();
    tellwire::Port* open = bms.ser.get();

    data::BatteryData other_record;
    cellgate::BatteryVxInterface other(other_record);
    other.set_interface(sim->port_path());
    EXPECT_THROW(other.open_interface(), tellwire::PortError);
    EXPECT_EQ(other.ser, nullptr);

    // Reopening the name in use: the new opening fails before the old port
    // would be released, and the old one goes on working.
    try {
        bms.open_interface();
        ADD_FAILURE() << "the port opened twice";
    } catch (const tellwire::PortError& e) {
        EXPECT_NE(std::string(e.what()).find(sim->port_path() + ": in use"), std::string::npos) << e.what();
    }
    EXPECT_EQ(bms.ser.get(), open);
    bms.identify_battery();
    EXPECT_EQ(battery.snapshot(), testsupport::SAMPLE_PACK);
}

// A port lives on the thread that made it, and that thread must be one Qt
// started; the window's worker is such a thread.
TEST_F(Console, IdentifiesOnAWorkerThreadWithoutAWordFromQt)
{
    vx7ksim::Options options;
    options.register_port = false;
    sim = std::make_unique<vx7ksim::Simulator>(options);
    std::string failure;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            cellgate::BatteryVxInterface link(battery);
            link.set_interface(sim->port_path());
            link.open_interface();
            link.identify_battery();
            link.ser->close();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    EXPECT_EQ(failure, "");
    EXPECT_EQ(battery.snapshot(), testsupport::SAMPLE_PACK);
}

// ---- address change -------------------------------------------------------

TEST_F(Console, NewAddressIsStoredAndSurvivesTheReset)
{
    // The console starts with unit id 17, so finding 42 afterwards can only come from the write.
    // It is checked twice: in the simulator after the RESET, and in the record after a new
    // identification.
    start();
    EXPECT_TRUE(bms.write_mdb_address(42));
    EXPECT_EQ(sim->commands(), (Commands{"EXIT", "W209=42", "ACT->FLASH", "RESET"}));
    EXPECT_EQ(sim->unit_id(), 42);
    EXPECT_EQ(battery.connected(), false);  // the record learns it at the next identification
    bms.identify_battery();
    EXPECT_EQ(battery.snapshot().unit_id, 42);
}

// ---- restarts ---------------------------------------------------------------

// A pack slow to restart sends its start-up text long after RESET's first
// line, and hears nothing meanwhile. Whatever follows the RESET waits for the
// text to pass: the identification after it sends exactly its commands and
// reads exactly their answers, on the same port or on the next one.
void PrintTo(const struct RestartRow& row, std::ostream* os);

// One way of causing a RESET and what must hold after it. `sent` ends with that RESET; the test
// appends the EXIT and the identity reads itself. `unit_id_after` is both the id the record must
// show and the one used to compute the expected answers.
struct RestartRow {
    const char* name;
    bool new_session;  // identified on a port opened afresh
    std::function<void(cellgate::BatteryVxInterface&)> reset;
    Commands sent;     // what the RESET ends
    int unit_id_after;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of a dump
// of its bytes.
void PrintTo(const RestartRow& row, std::ostream* os) { *os << row.name; }

class Restart : public ::testing::TestWithParam<RestartRow> {
protected:
    cellgate_test::LineSettings restore;
    std::vector<std::string> trace;
    data::BatteryData battery;
    cellgate::BatteryVxInterface bms{
        battery,
        [this](const std::string& tty, const config::LineSettings& settings) -> std::unique_ptr<tellwire::Port> {
            return std::make_unique<cellgate::TracingPort>(cellgate::init_serial(tty, settings), "pack",
                                                           [this](const std::string& line) { trace.push_back(line); });
        }};
};

// Three is the smallest number that leaves one page before and one after a failure at the second
// page, which the refusal and line-loss tests depend on.
const std::vector<std::string> THREE_PAGES{
    ":020000040800F2",
    ":10000000" + std::string(32, 'A') + "7F",
    ":00000001FF",
};

// Resets the console, optionally changes to a new port, then identifies the pack and compares both
// directions of the traffic. The commands come from the simulator and the answers from the trace,
// so a stray start-up line taken for an answer shows up even if the final record happens to be
// right.
TEST_P(Restart, StartUpTextNeverReachesTheNextAnswer)
{
    const RestartRow& row = GetParam();
    vx7ksim::Options options;
    options.register_port = false;
    options.reset_time = std::chrono::milliseconds(300);
    vx7ksim::Simulator sim(options);
    std::ostringstream mismatches;
    tellwire::set_mismatch_stream(mismatches);
    bms.set_interface(sim.port_path());
    bms.open_interface();
    row.reset(bms);
    if (row.new_session) {
        // Closed first because opening a port name still in use throws.
        bms.ser->close();
        bms.open_interface();
    }
    // Marks where the reset's own traffic ends; only trace lines from this index on are compared
    // with the expected answers.
    const std::size_t after_reset = trace.size();
    bms.identify_battery();
    tellwire::set_mismatch_stream(std::cout);

    EXPECT_EQ(sim.commands(), row.sent + Commands{"EXIT"} + IDENTITY_READS);
    // The expected answers are computed for a console that already has the new id, so that the
    // R209 answer matches after an address change.
    options.identity.unit_id = row.unit_id_after;
    const auto answers = vx7ksim::Simulator::answers(options, Commands{"EXIT"} + IDENTITY_READS);
    std::vector<std::string> expected;
    for (const auto& answer : answers)
        expected.push_back(tellwire::byte_literal(*answer));
    std::vector<std::string> read;
    for (std::size_t i = after_reset; i < trace.size(); ++i) {
        // The marker for received data is eight characters long, so skipping 8 leaves just the
        // answer's literal. Lines without the marker, such as those for sent commands, are passed
        // over. The expected answers go through byte_literal to have the same form.
        if (const auto at = trace[i].find(" pack < "); at != std::string::npos)
            read.push_back(trace[i].substr(at + 8));
    }
    EXPECT_EQ(read, expected);
    // Start-up text mixed into a framed answer could make its announced length disagree and
    // produce a Mismatch line, so the captured stream must stay empty.
    EXPECT_EQ(mismatches.str(), "");
    EXPECT_EQ(battery.snapshot().unit_id, row.unit_id_after);
}

// Initialised from THREE_PAGES at start-up, so it has to stay below that constant in this file.
const Commands THREE_PAGE_WRITES{"FLASH->WRITE_PAGE " + THREE_PAGES[0], "FLASH->WRITE_PAGE " + THREE_PAGES[1],
                                 "FLASH->WRITE_PAGE " + THREE_PAGES[2], "RESET"};

// Hands out each page once, then an empty optional to mark the end. The position is part of the
// object, so each `Pages{}` starts again from the first page.
struct Pages {
    std::size_t next = 0;
    std::optional<std::string> operator()() { return next < THREE_PAGES.size() ? std::optional(THREE_PAGES[next++]) : std::nullopt; }
};

// The address change runs on the same port and on a new one; the update only on a new one. An
// update leaves the unit id at 17 and sends no EXIT of its own before the pages.
INSTANTIATE_TEST_SUITE_P(
    SlowPack, Restart,
    ::testing::Values(
        RestartRow{"AddressChange", false, [](auto& bms) { bms.write_mdb_address(42); },
                   {"EXIT", "W209=42", "ACT->FLASH", "RESET"}, 42},
        RestartRow{"AddressChangeThenANewPort", true, [](auto& bms) { bms.write_mdb_address(42); },
                   {"EXIT", "W209=42", "ACT->FLASH", "RESET"}, 42},
        RestartRow{"UpdateThenANewPort", true, [](auto& bms) { bms.send_firmware(Pages{}); },
                   THREE_PAGE_WRITES, 17}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- log downloads --------------------------------------------------------

class LogDownload : public Console, public ::testing::WithParamInterface<int> {};

// Downloads the 32-record ring and compares the stream with the simulator's records joined oldest
// first. Staying under half a timeout shows that none of the reads ended by waiting for silence.
TEST_P(LogDownload, StreamHoldsTheRingOldestFirstByteForByte)
{
    const int last = GetParam();
    vx7ksim::Options options;
    options.last_record = last;
    start(options);

    std::vector<int> progress;
    const auto begin = Clock::now();
    const std::string stream = bms.download_log([&](int i) { progress.push_back(i); });
    EXPECT_LT(seconds_since(begin), 0.5 * config::TIMEOUT);

    const auto records = sim->log_records();
    std::string expected;
    Commands commands{"EXIT", "TRACE OFF", "LOG"};
    for (int k = 1; k <= 32; ++k) {
        // The oldest record follows the last one written, wrapping at 32. With `last` = 5, k = 1
        // gives 6, k = 26 gives 31, k = 27 gives 0 and k = 32 gives 5, the newest.
        const int n = (last + k) % 32;
        expected += records[static_cast<std::size_t>(n)];
        commands.push_back("LOGREAD" + std::to_string(n));
    }
    EXPECT_EQ(stream, expected);
    EXPECT_EQ(sim->commands(), commands);
    // Fatal on purpose: front() and back() below are undefined on an empty vector.
    ASSERT_EQ(progress.size(), 32u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 31);
}

// 5 wraps in the middle of the ring, 31 reads 0 to 31 without wrapping, and 0 wraps only for the
// final record.
INSTANTIATE_TEST_SUITE_P(LastRecord, LogDownload, ::testing::Values(5, 31, 0));

// The verbose log is a single line, so progress is reported once, in contrast to the 32 reports of
// the record download.
TEST_F(Console, VerboseLogIsTheConsolesLine)
{
    start();
    int reports = 0;
    EXPECT_EQ(bms.download_lverb([&](int) { ++reports; }), sim->lverb_line());
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(sim->commands(), (Commands{"EXIT", "R0", "LVERB"}));
}

// ---- firmware update ------------------------------------------------------

struct Image {
    // A page source that also counts how many pages were taken. Tests pass it through std::ref so
    // that the count ends up in their own object and not in a copy.
    std::vector<std::string> pages;
    std::size_t pulled = 0;
    std::optional<std::string> operator()()
    {
        if (pulled == pages.size())
            return std::nullopt;
        return pages[pulled++];
    }
};


// Follows a complete update in its required order: bootloader check, erase, pages, RESET. The
// first two steps are fatal assertions because sending pages means nothing if either fails.
TEST_F(Console, FirmwareReachesTheConsolePageByPageThenItResets)
{
    start();
    ASSERT_TRUE(bms.check_bootloader());
    ASSERT_TRUE(bms.erase_flash());
    Image image{THREE_PAGES};
    EXPECT_TRUE(bms.send_firmware(std::ref(image)));
    EXPECT_EQ(sim->pages(), THREE_PAGES);
    Commands expected{"R5", "FLASH->ERASE"};
    for (const auto& page : THREE_PAGES)
        expected.push_back("FLASH->WRITE_PAGE " + page);
    expected.push_back("RESET");
    EXPECT_EQ(sim->commands(), expected);
}

TEST_F(Console, RefusedSecondPageStopsTheTransferWithoutReset)
{
    vx7ksim::Options options;
    // Pages are counted from zero here, so 1 refuses the second page.
    options.refuse_page = 1;
    start(options);
    Image image{THREE_PAGES};
    try {
        bms.send_firmware(std::ref(image));
        ADD_FAILURE() << "a refused page went unnoticed";
    } catch (const tellwire::Error& e) {
        EXPECT_STREQ(e.what(), "write_flash_sector - no match found");
    }
    // Two pages pulled means the third was never asked for. The console stores just the first, and
    // the absence of RESET from the commands shows that the transfer stopped at the refusal.
    EXPECT_EQ(image.pulled, 2u);
    EXPECT_EQ(sim->pages(), std::vector<std::string>{THREE_PAGES[0]});
    EXPECT_EQ(sim->commands(), (Commands{"FLASH->WRITE_PAGE " + THREE_PAGES[0], "FLASH->WRITE_PAGE " + THREE_PAGES[1]}));
}

// ---- what a failure says happened on the line -----------------------------

enum class Procedure { Identify, Update };

// One failure on the line and the exact message it must produce. `line_failed` also fixes the
// exception type, because callers can tell a lost port from a bad or absent answer by type alone.
struct LineRow {
    const char* name;
    Procedure procedure;
    vx7ksim::Options options;
    std::string message;  // PORT stands for the port's path
    bool line_failed;     // the port's error; else the general one, of that very type
};

// Takes the erase time out of the test and lets a single FLASH->ERASED_PAGE query complete the
// erase. The drop count of 4 in the table relies on that: three commands, then the first page.
vx7ksim::Options erasing_at_once(vx7ksim::Options options = {})
{
    options.report_erase_total = true;
    options.erase_time = std::chrono::milliseconds(0);
    return options;
}

// The fixed wording around an update failure after the erase; only the reason in parentheses
// differs between the rows.
std::string update_stopped_at_the_second_page(const std::string& why)
{
    return "the flash was erased and the update stopped at page 2 of 3 (" + why +
           "). The pack has no working firmware until an update completes: run the update again.";
}

class LineWords : public Console, public ::testing::WithParamInterface<LineRow> {};

TEST_P(LineWords, FailureNamesWhatHappenedOnTheLineAndKeepsItsType)
{
    config::TIMEOUT = 0.3;
    start(GetParam().options);
    std::string message;
    bool line_failed = false;
    try {
        if (GetParam().procedure == Procedure::Identify) {
            cellgate::identify(bms);
        } else {
            std::istringstream pages(THREE_PAGES[0] + "\n" + THREE_PAGES[1] + "\n" + THREE_PAGES[2] + "\n");
            cellgate::update_firmware(bms, cellgate::PageImage::read(pages, "image.pages"), false);
        }
        // Both procedures must throw; a normal return is recorded as a failure here.
        ADD_FAILURE() << "the procedure went through";
    } catch (const tellwire::PortError& error) {
        message = error.what();
        line_failed = true;
    } catch (const tellwire::Error& error) {
        // The handler for Error also accepts derived types, so the dynamic type is compared to
        // make sure the error is exactly tellwire::Error. PortError has to be caught before it, or
        // this handler would take it.
        EXPECT_TRUE(typeid(error) == typeid(tellwire::Error)) << typeid(error).name();
        message = error.what();
    }
    std::string expected = GetParam().message;
    // The table is built before any simulator runs, so the real path can be filled in only now.
    // Rows without the placeholder are compared as written.
    if (const std::size_t at = expected.find("PORT"); at != std::string::npos)
        expected.replace(at, 4, sim->port_path());
    EXPECT_EQ(message, expected);
    EXPECT_EQ(line_failed, GetParam().line_failed);
}

// Applies a change to its own copy of the options and returns it, so settings can be stacked:
// refusing page 1 on top of erasing_at_once() keeps the instant erase as well.
vx7ksim::Options with(const std::function<void(vx7ksim::Options&)>& change, vx7ksim::Options options = {})
{
    change(options);
    return options;
}

// Each procedure meets the same three events: an unsuitable answer, no answer and a lost line. The
// message names the page or the command concerned, and only the lost line is expected as a
// PortError.
INSTANTIATE_TEST_SUITE_P(
    Observations, LineWords,
    ::testing::Values(
        LineRow{"RefusedPage", Procedure::Update, with([](auto& o) { o.refuse_page = 1; }, erasing_at_once()),
                update_stopped_at_the_second_page("write_flash_sector - no match found: the pack answered 'Flash "
                                                  "Page Write Error' to page 2 of 3"),
                false},
        LineRow{"UnansweredPage", Procedure::Update,
                with([](auto& o) { o.silent = {{"FLASH->WRITE_PAGE *", 1, 1}}; }, erasing_at_once()),
                update_stopped_at_the_second_page(
                    "write_flash_sector - no match found: no answer to page 2 of 3 within 0.3 s"),
                false},
        // R5, FLASH->ERASE, one FLASH->ERASED_PAGE and the first page are answered.
        LineRow{"LineGoneAtAPage", Procedure::Update, with([](auto& o) { o.drop_after = 4; }, erasing_at_once()),
                update_stopped_at_the_second_page("PORT: device disconnected: the line went away at page 2 of 3"),
                true},
        LineRow{"RefusedCommand", Procedure::Identify,
                with([](auto& o) { o.identity.firmware = "mcu_app10.2.3.4"; }),
                "get_firmware - no match found: the pack answered '000 = mcu_app10.2.3.4' to R0", false},
        LineRow{"UnansweredCommand", Procedure::Identify, with([](auto& o) { o.silent = {{"R0", 1}}; }),
                "get_firmware - no match found: no answer to R0 within 0.3 s", false},
        // The console hangs up instead of answering the first R0.
        LineRow{"LineGoneAtACommand", Procedure::Identify, dropping(3, true),
                "PORT: device disconnected: the line went away at R0", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
