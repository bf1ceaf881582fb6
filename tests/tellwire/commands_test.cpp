// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "testsupport/memory_port.hpp"
#include "tellwire/commands.hpp"
#include "tellwire/errors.hpp"
#include "tellwire/transport.hpp"

namespace {

using testsupport::escaped;
using testsupport::MemoryPort;
using testsupport::standard_answer;
using namespace std::string_literals;

// The overloads turn each result type into text so that one table can hold the expectations for
// all commands. Overload choice needs care here: a function returning a plain const char* would
// land on this bool version, because a built-in conversion is preferred over building a
// std::string.
std::string render(bool value) { return value ? "true" : "false"; }
std::string render(std::int64_t value) { return std::to_string(value); }
std::string render(std::string value) { return value; }
// Both numbers are printed without leading zeros, so an answer ending in "012,0345" is expected as
// "12,345" in the tables below.
std::string render(tellwire::LogRecordSector value)
{
    return std::to_string(value.record) + "," + std::to_string(value.sector);
}

// Runs a command function and tells its outcome as one text: the result, or
// "error: <message>" for the general error. Other errors pass.
template <typename Call>
std::string outcome(Call call)
{
    // Only tellwire::Error becomes text. The decoding and port tests further down rely on
    // DecodingError and PortError getting through this handler, so neither may derive from Error,
    // or their EXPECT_THROW checks would see a normal return.
    try {
        return render(call());
    } catch (const tellwire::Error& e) {
        return "error: "s + e.what();
    }
}

// Tells console_line how to wrap an answer: standard adds the character count and the "Ready."
// line, first_line ends the text with a CR alone, and raw ends it with a line feed alone.
enum class Framing { standard, first_line, raw };

struct Command {
    Framing framing;
    // Where this is false the bytes are passed on as they came, and the decoding test skips the
    // command.
    bool decodes;  // the answer is decoded as ASCII
    std::function<std::string(tellwire::Port&)> run;
};

// Every command function, with a fixed argument where it takes one.
const std::map<std::string, Command>& commands()
{
    using namespace tellwire;
    using P = Port&;
    // Built on the first call and kept for the whole run, so references into it stay valid between
    // tests. The loops over this map cover a new command as soon as it has an entry, but one that
    // decodes also needs a row in the decoding test's table of accepted answers.
    static const std::map<std::string, Command> all = {
        {"bootloader_version", {Framing::standard, true, [](P p) { return outcome([&] { return bootloader_version(p); }); }}},
        {"get_firmware", {Framing::standard, true, [](P p) { return outcome([&] { return get_firmware(p); }); }}},
        {"get_firmware_short", {Framing::standard, true, [](P p) { return outcome([&] { return get_firmware_short(p); }); }}},
        {"get_serial_number", {Framing::standard, true, [](P p) { return outcome([&] { return get_serial_number(p); }); }}},
        {"get_bms_serial_number", {Framing::standard, true, [](P p) { return outcome([&] { return get_bms_serial_number(p); }); }}},
        {"read_mdb_address", {Framing::standard, true, [](P p) { return outcome([&] { return read_mdb_address(p); }); }}},
        {"write_mdb_address", {Framing::standard, true, [](P p) { return outcome([&] { return write_mdb_address(p, 17); }); }}},
        {"erase_flash", {Framing::standard, true, [](P p) { return outcome([&] { return erase_flash(p); }); }}},
        {"erased_flash_sectors", {Framing::standard, true, [](P p) { return outcome([&] { return erased_flash_sectors(p); }); }}},
        {"write_flash_page", {Framing::standard, true, [](P p) { return outcome([&] { return write_flash_page(p, "ABC"); }); }}},
        {"exit", {Framing::standard, true, [](P p) { return outcome([&] { return tellwire::exit(p); }); }}},
        {"trace_off", {Framing::standard, true, [](P p) { return outcome([&] { return trace_off(p); }); }}},
        {"request_log_record_sector", {Framing::standard, true, [](P p) { return outcome([&] { return request_log_record_sector(p); }); }}},
        {"read_log", {Framing::raw, false, [](P p) { return outcome([&] { return read_log(p, "7"); }); }}},
        {"lverb", {Framing::raw, false, [](P p) { return outcome([&] { return lverb(p); }); }}},
        {"l", {Framing::standard, false, [](P p) { return outcome([&] { return l(p); }); }}},
        {"act_to_flash", {Framing::standard, true, [](P p) { return outcome([&] { return act_to_flash(p); }); }}},
        {"bms_reset", {Framing::first_line, true, [](P p) { return outcome([&] { return bms_reset(p); }); }}},
        {"init_soc", {Framing::standard, true, [](P p) { return outcome([&] { return init_soc(p); }); }}},
        {"init_counter", {Framing::standard, true, [](P p) { return outcome([&] { return init_counter(p); }); }}},
    };
    return all;
}

// What the console sends so that `command` receives `text` as its answer.
std::string console_line(const Command& command, std::string_view text)
{
    // The framing has to match what the command reads. With "abc", standard gives "abc\r4 chars
    // answered\rReady.\r", where the count is the three characters plus the CR. If bms_reset got
    // that form, the count and "Ready." lines would stay in the buffer and fail the empty-buffer
    // check in Patterns.
    switch (command.framing) {
    case Framing::standard: return standard_answer(text);
    case Framing::first_line: return std::string(text) + "\r";
    case Framing::raw: return std::string(text) + "\n";
    }
    // Reached only for a value outside the enumerators; it gives every path a return value.
    return {};
}

// Gives each test its own port and its own stream for the Mismatch lines, so that no buffered
// answer or message carries over from one test to the next.
class Commands : public ::testing::Test {
protected:
    void SetUp() override { tellwire::set_mismatch_stream(mismatches); }
    // The mismatch stream is set for the whole library, while the string stream dies with the
    // fixture. It has to be replaced here, before that happens, or later mismatches would be
    // written to a destroyed stream.
    void TearDown() override { tellwire::set_mismatch_stream(std::cout); }

    // Feeds `text` as the answer and runs `name`.
    std::string answer(const std::string& name, std::string_view text)
    {
        // An unknown name makes at() throw std::out_of_range, so a misspelt table row fails its
        // test instead of adding an empty command.
        const Command& command = commands().at(name);
        // The answer is already waiting when the command starts. This works only as long as the
        // commands do not discard buffered input before they write.
        port.feed(console_line(command, text));
        return command.run(port);
    }

    MemoryPort port;
    std::ostringstream mismatches;
};

// ---------------------------------------------------------------------------
// What each command writes, and what it makes of a console that stays silent.

struct Written {
    // Becomes part of the test name, so it must be unique within the table and made of letters,
    // digits and underscores. That is why the variants carry suffixes such as _zero and _empty.
    const char* label;
    std::function<std::string(tellwire::Port&)> run;
    std::string bytes;
    // The rendered outcome when nothing arrives: a no-match error for the commands that need a
    // certain answer, "false" for exit, and empty text for read_log, lverb and l.
    std::string on_silence;
};

// Wraps a call in outcome(), so that a thrown Error can be compared as text like any result. The
// callable is captured by value because the row outlives the expression that built it.
template <typename F>
std::function<std::string(tellwire::Port&)> run(F f)
{
    return [f](tellwire::Port& p) { return outcome([&] { return f(p); }); };
}

// WithParamInterface is added alone, since Commands already derives from testing::Test;
// TestWithParam would bring in a second copy of that base.
class CommandBytes : public Commands, public ::testing::WithParamInterface<Written> {};

TEST_P(CommandBytes, WritesExactlyItsCommandLine)
{
    // Nothing is fed, so the command's read comes back empty. The command has to run before
    // written() is looked at.
    EXPECT_EQ(GetParam().run(port), GetParam().on_silence);
    // Both sides are escaped so that a failure message shows a CR as visible text.
    EXPECT_EQ(escaped(port.written()), escaped(GetParam().bytes));
}

using tellwire::Port;
// Some rows pin details that are easy to lose. An empty page still leaves the space after
// WRITE_PAGE, an empty record gives "LOGREAD\r", addresses 0 and -3 are sent without a range
// check, and a UTF-8 record goes out byte for byte. The no-match error of write_flash_page carries
// the name write_flash_sector.
INSTANTIATE_TEST_SUITE_P(
    EveryCommand, CommandBytes,
    ::testing::Values(
        Written{"bootloader_version", run([](Port& p) { return tellwire::bootloader_version(p); }), "R5\r", "error: bootloader_version - no match found"},
        Written{"get_firmware", run([](Port& p) { return tellwire::get_firmware(p); }), "R0\r", "error: get_firmware - no match found"},
        Written{"get_firmware_short", run([](Port& p) { return tellwire::get_firmware_short(p); }), "R0\r", "error: get_firmware_short - no match found"},
        Written{"get_serial_number", run([](Port& p) { return tellwire::get_serial_number(p); }), "R210\r", "error: get_serial_number - no match found"},
        Written{"get_bms_serial_number", run([](Port& p) { return tellwire::get_bms_serial_number(p); }), "R11\r", "error: get_bms_serial_number - no match found"},
        Written{"read_mdb_address", run([](Port& p) { return tellwire::read_mdb_address(p); }), "R209\r", "error: read_mdb_address - no match found"},
        Written{"write_mdb_address", run([](Port& p) { return tellwire::write_mdb_address(p, 17); }), "W209=17\r", "error: write_mdb_address - no match found"},
        Written{"write_mdb_address_zero", run([](Port& p) { return tellwire::write_mdb_address(p, 0); }), "W209=0\r", "error: write_mdb_address - no match found"},
        Written{"write_mdb_address_negative", run([](Port& p) { return tellwire::write_mdb_address(p, -3); }), "W209=-3\r", "error: write_mdb_address - no match found"},
        Written{"erase_flash", run([](Port& p) { return tellwire::erase_flash(p); }), "FLASH->ERASE\r", "error: erase_flash - no match found"},
        Written{"erased_flash_sectors", run([](Port& p) { return tellwire::erased_flash_sectors(p); }), "FLASH->ERASED_PAGE\r", "error: erased_flash_sectors - no match found"},
        Written{"write_flash_page", run([](Port& p) { return tellwire::write_flash_page(p, "ABC"); }), "FLASH->WRITE_PAGE ABC\r", "error: write_flash_sector - no match found"},
        Written{"write_flash_page_empty", run([](Port& p) { return tellwire::write_flash_page(p, ""); }), "FLASH->WRITE_PAGE \r", "error: write_flash_sector - no match found"},
        Written{"write_flash_page_printable", run([](Port& p) { return tellwire::write_flash_page(p, " :0A~\\'\""); }), "FLASH->WRITE_PAGE  :0A~\\'\"\r", "error: write_flash_sector - no match found"},
        Written{"exit", run([](Port& p) { return tellwire::exit(p); }), "EXIT\r", "false"},
        Written{"trace_off", run([](Port& p) { return tellwire::trace_off(p); }), "TRACE OFF\r", "error: trace_off - no match found"},
        Written{"request_log_record_sector", run([](Port& p) { return tellwire::request_log_record_sector(p); }), "LOG\r", "error: request_log_record_sector - no match found"},
        Written{"read_log", run([](Port& p) { return tellwire::read_log(p, "7"); }), "LOGREAD7\r", ""},
        Written{"read_log_31", run([](Port& p) { return tellwire::read_log(p, "31"); }), "LOGREAD31\r", ""},
        Written{"read_log_empty", run([](Port& p) { return tellwire::read_log(p, ""); }), "LOGREAD\r", ""},
        Written{"read_log_utf8", run([](Port& p) { return tellwire::read_log(p, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x8b"); }), "LOGREAD\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x8b\r", ""},
        Written{"lverb", run([](Port& p) { return tellwire::lverb(p); }), "LVERB\r", ""},
        Written{"l", run([](Port& p) { return tellwire::l(p); }), "L\r", ""},
        Written{"act_to_flash", run([](Port& p) { return tellwire::act_to_flash(p); }), "ACT->FLASH\r", "error: act_to_flash - no match found"},
        Written{"bms_reset", run([](Port& p) { return tellwire::bms_reset(p); }), "RESET\r", "error: bms_reset - no match found"},
        Written{"init_soc", run([](Port& p) { return tellwire::init_soc(p); }), "COUNTER, INIT SOC\r", "error: init_soc - no match found"},
        Written{"init_counter", run([](Port& p) { return tellwire::init_counter(p); }), "COUNTER, INIT COUNTER\r", "error: init_counter - no match found"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Which answer texts each pattern accepts, what it extracts, and which it refuses.

struct PatternCase {
    std::string command;
    std::string text;
    std::string expected;  // the result, or "error: <message>"
};

// GoogleTest uses this operator to print the parameter of a failing case. It has to stay in the
// same namespace as PatternCase to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const PatternCase& row)
{
    return os << row.command << " on " << escaped(row.text);
}

class Patterns : public Commands, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(Patterns, AcceptExtractOrRefuse)
{
    EXPECT_EQ(answer(GetParam().command, GetParam().text), GetParam().expected);
    // Holds for refused answers too: a command must read its framed answer to the end before it
    // reports no match, or the remainder would be taken for the start of the next answer.
    EXPECT_EQ(port.buffered(), "");
    // The fed count is correct, so a refusal here comes from the pattern and not from the length
    // check.
    EXPECT_EQ(mismatches.str(), "");
}

PatternCase fails(std::string command, std::string text)
{
    // The name is taken before command is moved into the row, since the error text is built after
    // that move. The special case follows the library, whose page command reports itself as
    // write_flash_sector.
    const std::string name = command == "write_flash_page" ? "write_flash_sector" : command;
    return {std::move(command), std::move(text), "error: " + name + " - no match found"};
}

INSTANTIATE_TEST_SUITE_P(
    Identity, Patterns,
    ::testing::Values(
        PatternCase{"read_mdb_address", "209 = 17", "17"},
        PatternCase{"read_mdb_address", "209 = 017", "17"},
        PatternCase{"read_mdb_address", "209 = 17 and more", "17"},
        PatternCase{"read_mdb_address", "209 = 17abc", "17"},
        PatternCase{"read_mdb_address", "209 = 9223372036854775807", "9223372036854775807"},
        fails("read_mdb_address", "209 = 9223372036854775808"),
        fails("read_mdb_address", "209 = 99999999999999999999"),
        fails("read_mdb_address", "209 = x"),
        fails("read_mdb_address", "209=17"),
        fails("read_mdb_address", "209 = "),
        fails("read_mdb_address", "209 =  17"),
        fails("read_mdb_address", "209 = -1"),
        fails("read_mdb_address", "17"),
        fails("read_mdb_address", " 209 = 17"),
        PatternCase{"bootloader_version", "005 = 3", "3"},
        PatternCase{"bootloader_version", "005 = 201", "201"},
        fails("bootloader_version", "5 = 3"),
        fails("bootloader_version", "05 = 3"),
        fails("bootloader_version", "209 = 3"),
        PatternCase{"get_serial_number", "210 = AB12_x", "AB12_x"},
        PatternCase{"get_serial_number", "210 = AB-12", "AB"},
        PatternCase{"get_serial_number", "210 = ", ""},
        PatternCase{"get_serial_number", "210 = -AB", ""},
        fails("get_serial_number", "210 ="),
        fails("get_serial_number", "211 = AB"),
        PatternCase{"get_bms_serial_number", "011 = BMS_0815", "BMS_0815"},
        PatternCase{"get_bms_serial_number", "011 = A B", "A"},
        PatternCase{"get_bms_serial_number", "011 = ", ""},
        fails("get_bms_serial_number", "11 = BMS"),
        fails("get_bms_serial_number", "011 ="),
        PatternCase{"get_firmware", "000 = mcu_app 1.2.3.4", "mcu_app_1234"},
        PatternCase{"get_firmware", "000 = mcu_app 1 2 3 4", "mcu_app_1_2_3_4"},
        PatternCase{"get_firmware", "000 = mcu_app 1_2_3_4", "mcu_app_1_2_3_4"},
        PatternCase{"get_firmware", "000 = mcu_app 1.2.3.45", "mcu_app_1234"},
        PatternCase{"get_firmware", "000 = mcu_app a\tb-c.D", "mcu_app_a\tb-cD"},
        fails("get_firmware", "000 = mcu_app 10.2.3.4"),
        fails("get_firmware", "000 = mcu_app1.2.3.4"),
        fails("get_firmware", "000 = mcu_app 1.2.3"),
        fails("get_firmware", "000 = mcu_app 1\n2.3.4"),
        fails("get_firmware", "000 = mcu_app .2.3.4"),
        PatternCase{"get_firmware_short", "000 = mcu_app 1.2.3.4", "1234"},
        PatternCase{"get_firmware_short", "000 = mcu_app 1 2 3 4", "1 2 3 4"},
        PatternCase{"get_firmware_short", "000 = mcu_app 1.2.3.45", "1234"},
        fails("get_firmware_short", "000 = mcu_app 10.2.3.4"),
        fails("get_firmware_short", "000 = 1.2.3.4"),
        PatternCase{"write_mdb_address", "OK", "true"},
        PatternCase{"write_mdb_address", "OK, stored", "true"},
        fails("write_mdb_address", "ok"),
        fails("write_mdb_address", " OK"),
        fails("write_mdb_address", "")),
    [](const auto& info) { return std::to_string(info.index); });

// The two page confirmations are accepted only as whole phrases: "Page ... Saved" and "Sector ...
// Stored" pass, while the mix "Page ... Stored" is refused. Sector counts lose leading zeros, so
// "007" gives 7, and twenty nines overflow into a no-match. Tests are named by row index, so a row
// inserted in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Flash, Patterns,
    ::testing::Values(
        PatternCase{"erase_flash", "Start to erase flash", "true"},
        PatternCase{"erase_flash", "Start to erase flash, 64 sectors", "true"},
        fails("erase_flash", "start to erase flash"),
        fails("erase_flash", " Start to erase flash"),
        fails("erase_flash", "Start to erase flas"),
        fails("erase_flash", ""),
        PatternCase{"erased_flash_sectors", "Erased sectors: 12", "12"},
        PatternCase{"erased_flash_sectors", "Erased sectors: 007", "7"},
        PatternCase{"erased_flash_sectors", "Erased sectors: 0", "0"},
        PatternCase{"erased_flash_sectors", "Erased sectors: 12 of 64", "12"},
        fails("erased_flash_sectors", "Erased sectors:12"),
        fails("erased_flash_sectors", "Erased sectors: "),
        fails("erased_flash_sectors", "Erased sectors: x"),
        fails("erased_flash_sectors", "Erased sectors: 99999999999999999999"),
        PatternCase{"write_flash_page", "Flash Page Values Saved", "true"},
        PatternCase{"write_flash_page", "Flash Sector Values Stored", "true"},
        PatternCase{"write_flash_page", "Flash Sector Values Stored, page 3", "true"},
        fails("write_flash_page", "Flash Values Saved"),
        fails("write_flash_page", "Flash Page Values Stored"),
        fails("write_flash_page", "")),
    [](const auto& info) { return std::to_string(info.index); });

// An unexpected answer makes exit return false where the other confirmations raise an error. The
// record and sector need at least three and four digits around a bare comma: "12,0345" and
// "012,345" are refused, while "012,03456" gives 12 and 345 because the fifth digit is left over
// as trailing text.
INSTANTIATE_TEST_SUITE_P(
    LogAndTrace, Patterns,
    ::testing::Values(
        PatternCase{"exit", "REMOTE MODE is OFF", "true"},
        PatternCase{"exit", "COMMAND ERROR", "true"},
        PatternCase{"exit", "COMMAND ERROR: EXIT", "true"},
        PatternCase{"exit", "remote mode is off", "false"},
        PatternCase{"exit", "REMOTE MODE is ON", "false"},
        PatternCase{"exit", " COMMAND ERROR", "false"},
        PatternCase{"exit", "", "false"},
        PatternCase{"trace_off", "TRACE MODE is OFF", "true"},
        PatternCase{"trace_off", "TRACE MODE is OFF.", "true"},
        fails("trace_off", "TRACE MODE is ON"),
        PatternCase{"request_log_record_sector", "LAST RECORD SECTOR, NUM: 012,0345", "12,345"},
        PatternCase{"request_log_record_sector", "LAST RECORD SECTOR, NUM: 999,9999", "999,9999"},
        PatternCase{"request_log_record_sector", "LAST RECORD SECTOR, NUM: 000,0000", "0,0"},
        PatternCase{"request_log_record_sector", "LAST RECORD SECTOR, NUM: 012,03456", "12,345"},
        fails("request_log_record_sector", "LAST RECORD SECTOR, NUM: 12,0345"),
        fails("request_log_record_sector", "LAST RECORD SECTOR, NUM: 012,345"),
        fails("request_log_record_sector", "LAST RECORD SECTOR, NUM: 012, 0345"),
        fails("request_log_record_sector", "LAST RECORD SECTOR, NUM: 0120345"),
        fails("request_log_record_sector", "LAST RECORD SECTOR, NUM:012,0345"),
        fails("request_log_record_sector", ""),
        PatternCase{"l", "abc", "abc"},
        PatternCase{"l", "", ""}),
    [](const auto& info) { return std::to_string(info.index); });

// After RESTART the pattern wants three characters of any kind except a line feed. "xyz" therefore
// passes like "...", while two dots, or a line feed between two dots, are refused.
INSTANTIATE_TEST_SUITE_P(
    Maintenance, Patterns,
    ::testing::Values(
        PatternCase{"act_to_flash", "ACT values copied to FLASH", "true"},
        fails("act_to_flash", "ACT values copied to flash"),
        PatternCase{"bms_reset", "WAIT FOR SYSTEM RESTART...", "true"},
        PatternCase{"bms_reset", "WAIT FOR SYSTEM RESTARTxyz and more", "true"},
        fails("bms_reset", "WAIT FOR SYSTEM RESTART"),
        fails("bms_reset", "WAIT FOR SYSTEM RESTART.."),
        fails("bms_reset", "WAIT FOR SYSTEM RESTART.\n."),
        fails("bms_reset", "wait for system restart..."),
        PatternCase{"init_soc", "SOC INITIALIZED", "true"},
        PatternCase{"init_soc", "SOC INITIALIZED at 100%", "true"},
        fails("init_soc", "SOC INITIALISED"),
        PatternCase{"init_counter", "COUNTERS INITIALIZED", "true"},
        fails("init_counter", "COUNTER INITIALIZED"),
        fails("init_counter", "counters initialized")),
    [](const auto& info) { return std::to_string(info.index); });

// A confirmed command whose answer announces the wrong length reports the
// Mismatch line and then its own no-match error; l has no error of its own.
TEST_F(Commands, LengthMismatchEndsInTheNoMatchErrorAfterTheMismatchLine)
{
    // The count includes the CR that ends the text. "ACT values copied to FLASH" has 26
    // characters, so 27 is right and the announced 26 is one short. The next two answers announce
    // one too many, which shows that a difference either way is caught.
    port.feed("ACT values copied to FLASH\r26 chars answered\rReady.\r");
    EXPECT_EQ(commands().at("act_to_flash").run(port), "error: act_to_flash - no match found");
    port.feed("Start to erase flash\r22 chars answered\rReady.\r");
    EXPECT_EQ(commands().at("erase_flash").run(port), "error: erase_flash - no match found");
    port.feed("abc\r5 chars answered\rReady.\r");
    EXPECT_EQ(commands().at("l").run(port), "");
    // Each line gives the text, then the counted length, then the announced one. The order of the
    // lines follows the order of the three calls.
    EXPECT_EQ(mismatches.str(),
              "Mismatch: b'ACT values copied to FLASH' 27 26\n"
              "Mismatch: b'Start to erase flash' 21 22\n"
              "Mismatch: b'abc' 4 5\n");
}

// The first line of the restart message is all bms_reset reads.
TEST_F(Commands, EraseStatusCarriesTheTotalWhereThePackGivesIt)
{
    // The total is filled in only when "of" and a number follow the count. In the last two rows
    // the wording breaks off or differs, which leaves the total empty but keeps the count of 12.
    const std::vector<std::pair<std::string, tellwire::EraseStatus>> rows{
        {"Erased sectors: 12 of 64", {12, 64}},
        {"Erased sectors: 64 of 64 done", {64, 64}},
        {"Erased sectors: 12", {12, std::nullopt}},
        {"Erased sectors: 12 of", {12, std::nullopt}},
        {"Erased sectors: 12 from 64", {12, std::nullopt}},
    };
    for (const auto& [text, status] : rows) {
        port.feed(testsupport::standard_answer(text));
        EXPECT_EQ(tellwire::erase_status(port), status) << text;
    }
    // A valid total does not make up for an unreadable count: without the leading number there is
    // no status at all.
    port.feed(testsupport::standard_answer("Erased sectors: x of 64"));
    EXPECT_THROW(tellwire::erase_status(port), tellwire::Error);
}

TEST_F(Commands, BmsResetLeavesTheStartUpTextBuffered)
{
    // Reading ends at the first CR, so the second one stays in front of the boot text. A read up
    // to "\r\r" would take it as well and fail the last check.
    port.feed("WAIT FOR SYSTEM RESTART...\r\rBMS boot v2\r");
    EXPECT_TRUE(tellwire::bms_reset(port));
    EXPECT_EQ(port.buffered(), "\rBMS boot v2\r");
}

TEST_F(Commands, RawLineAnswersAreReturnedWithTheirLineFeedAndTheRestStays)
{
    // Only the line feed ends a raw answer, which keeps the CR in "abc\r\n" as part of the result.
    // The second line waits for the next command.
    port.feed("abc\r\nsecond\n");
    EXPECT_EQ(tellwire::read_log(port, "3"), "abc\r\n");
    EXPECT_EQ(tellwire::lverb(port), "second\n");
    // With no line feed to find, the read returns what has arrived, so a cut-off line comes back
    // as a normal result.
    port.feed("partial");
    EXPECT_EQ(tellwire::lverb(port), "partial");
    EXPECT_EQ(port.buffered(), "");
}

// ---------------------------------------------------------------------------
// Decoding: an answer byte from 0x80 up is a decoding error, never a no-match
// error and never a result, wherever it stands.

TEST_F(Commands, AnswerByteAbove0x7fIsADecodingError)
{
    // One good answer for each command that decodes. The bad texts below are made from these, so
    // the added byte is the only thing wrong with all but the last of them.
    const std::map<std::string, std::string> accepted = {
        {"bootloader_version", "005 = 201"},
        {"get_firmware", "000 = mcu_app 1.2.3.4"},
        {"get_firmware_short", "000 = mcu_app 1.2.3.4"},
        {"get_serial_number", "210 = AB12"},
        {"get_bms_serial_number", "011 = BMS_0815"},
        {"read_mdb_address", "209 = 17"},
        {"write_mdb_address", "OK"},
        {"erase_flash", "Start to erase flash"},
        {"erased_flash_sectors", "Erased sectors: 12"},
        {"write_flash_page", "Flash Page Values Saved"},
        {"exit", "REMOTE MODE is OFF"},
        {"trace_off", "TRACE MODE is OFF"},
        {"request_log_record_sector", "LAST RECORD SECTOR, NUM: 012,0345"},
        {"act_to_flash", "ACT values copied to FLASH"},
        {"bms_reset", "WAIT FOR SYSTEM RESTART..."},
        {"init_soc", "SOC INITIALIZED"},
        {"init_counter", "COUNTERS INITIALIZED"},
    };
    for (const auto& [name, command] : commands()) {
        if (!command.decodes)
            continue;
        // Stops the test with the command's name when a decoding command has no row here; the at()
        // below would otherwise throw without saying which one.
        ASSERT_TRUE(accepted.contains(name)) << name;
        const std::string& good = accepted.at(name);
        // The high byte is tried behind the answer, behind a space, in front and alone. The
        // trailing positions matter most: patterns ignore what follows a match, so only a check of
        // the whole answer can find the byte there. "\xc3\xa9" is valid UTF-8 and must still be
        // refused.
        for (const std::string& text : {good + "\x80", good + " \xff", "\xc3\xa9" + good, "\x80"s}) {
            port.feed(console_line(command, text));
            EXPECT_THROW(command.run(port), tellwire::DecodingError) << name << " " << escaped(text);
        }
        // The same command still accepts its answer without the byte.
        port.feed(console_line(command, good));
        // rfind with position 0 tests only whether the text begins with "error". It also shows
        // that the refused answers before it left nothing in the buffer to spoil this one.
        EXPECT_EQ(command.run(port).rfind("error", 0), std::string::npos) << name;
    }
}

TEST_F(Commands, UndecodedAnswersKeepTheirHighBytes)
{
    // The count is in bytes: two high bytes plus the CR make 3.
    port.feed("\xe9\xff\r3 chars answered\rReady.\r");
    EXPECT_EQ(tellwire::l(port), "\xe9\xff");
    port.feed("\x80\n");
    EXPECT_EQ(tellwire::lverb(port), "\x80\n");
}

// ---------------------------------------------------------------------------
// Texts that travel inside a command line: refused before anything is written.

TEST_F(Commands, PageTextOutsidePrintableAsciiIsRefusedWithThePortUntouched)
{
    // A fitting answer is already waiting, 23 characters plus the CR. A page that slipped through
    // would be written and would consume it, so the two checks after the loop would both notice.
    port.feed("Flash Page Values Saved\r24 chars answered\rReady.\r");
    const std::string before = port.buffered();
    // A CR inside a page would end the command line early and turn "RESET" into a command of its
    // own. "\x1f" and "\x7f" lie just outside the accepted range from space to tilde. The s suffix
    // is needed for "\x00", which would be an empty string without it, and an empty page is
    // allowed.
    for (const std::string& page : {"AB\rRESET"s, "AB\n"s, "\tAB"s, "\x00"s, "A\x1f"s, "\x7f"s,
                                    "\xc3\xa9"s, "\x80"s, "\xff"s}) {
        EXPECT_THROW(tellwire::write_flash_page(port, page), tellwire::EncodingError) << escaped(page);
    }
    EXPECT_EQ(port.written(), "");
    EXPECT_EQ(port.buffered(), before);
}

TEST_F(Commands, RecordTextWithAControlByteOrBadUtf8IsRefusedWithThePortUntouched)
{
    port.feed("line\n");
    // Unlike a page, a record may hold non-ASCII text, but only well-formed UTF-8. After the
    // control bytes come a byte that cannot occur in UTF-8, a lone continuation byte, a cut-off
    // and a broken sequence, two overlong forms, a surrogate, a code point above U+10FFFF and a
    // five-byte form.
    for (const std::string& record : {"7\rFLASH->ERASE"s, "7\n"s, "\x00"s, "\t"s, "\x1b"s, "\x7f"s,
                                      "\xff"s, "\x80"s, "\xc3"s, "\xc3\x28"s, "\xc0\xaf"s,
                                      "\xe0\x80\xaf"s, "\xed\xa0\x80"s, "\xf4\x90\x80\x80"s,
                                      "\xf8\x88\x80\x80\x80"s}) {
        EXPECT_THROW(tellwire::read_log(port, record), tellwire::EncodingError) << escaped(record);
    }
    EXPECT_EQ(port.written(), "");
    EXPECT_EQ(port.buffered(), "line\n");
}

// ---------------------------------------------------------------------------
// Long answer lines: every matcher runs through a 1 MiB line without a crash.

TEST_F(Commands, OneMebibyteAnswerLinesThroughEveryMatcher)
{
    // 1,048,576 characters, long enough to exhaust the stack of a matcher that recurses once for
    // each character.
    const std::size_t mib = std::size_t{1} << 20;
    const std::string letters(mib, 'A');
    const std::string digits(mib, '7');
    struct Row {
        std::string command;
        std::string text;
        std::string expected;
    };
    // Long runs of zeros are no overflow: a mebibyte of them followed by "17" still reads as 17,
    // while as many sevens give a no-match. get_firmware_short takes just seven of the letters,
    // four word characters and the three between them.
    const Row rows[] = {
        {"get_serial_number", "210 = " + letters, letters},
        {"get_bms_serial_number", "011 = " + letters + "-", letters},
        {"read_mdb_address", "209 = " + std::string(mib, '0') + "17", "17"},
        {"read_mdb_address", "209 = " + digits, "error: read_mdb_address - no match found"},
        {"bootloader_version", "005 = " + digits, "error: bootloader_version - no match found"},
        {"erased_flash_sectors", "Erased sectors: " + digits, "error: erased_flash_sectors - no match found"},
        {"erased_flash_sectors", "Erased sectors: " + std::string(mib, '0'), "0"},
        {"get_firmware", "000 = mcu_app 1.2.3.4" + letters, "mcu_app_1234"},
        {"get_firmware_short", "000 = mcu_app " + letters, "AAAAAAA"},
        {"get_firmware", letters, "error: get_firmware - no match found"},
        {"write_mdb_address", "OK" + letters, "true"},
        {"erase_flash", "Start to erase flash" + letters, "true"},
        {"write_flash_page", "Flash Page Values Saved" + letters, "true"},
        {"write_flash_page", letters, "error: write_flash_sector - no match found"},
        {"exit", letters, "false"},
        {"trace_off", "TRACE MODE is OFF" + digits, "true"},
        {"request_log_record_sector", "LAST RECORD SECTOR, NUM: " + digits, "error: request_log_record_sector - no match found"},
        {"act_to_flash", letters, "error: act_to_flash - no match found"},
        {"bms_reset", "WAIT FOR SYSTEM RESTART" + letters, "true"},
        {"init_soc", "SOC INITIALIZED" + letters, "true"},
        {"init_counter", letters, "error: init_counter - no match found"},
        {"l", letters, letters},
    };
    for (const Row& row : rows) {
        const std::string got = answer(row.command, row.text);
        // Compared with == inside EXPECT_TRUE so that a failure prints at most 80 characters;
        // EXPECT_EQ would print both strings, each up to a mebibyte long.
        EXPECT_TRUE(got == row.expected) << row.command << ": " << got.substr(0, 80);
    }
    EXPECT_EQ(mismatches.str(), "");
}

TEST_F(Commands, OneMebibyteAnswerLengthLine)
{
    const std::size_t mib = std::size_t{1} << 20;
    // The expected count is 9, eight characters plus the CR. Here a mebibyte of spaces separates
    // it from the word "chars", and in the next answer as many zeros stand before it; both must
    // still read as 9.
    port.feed("209 = 17\r9" + std::string(mib, ' ') + "chars answered\rReady.\r");
    EXPECT_EQ(tellwire::read_mdb_address(port), 17);
    port.feed("209 = 17\r" + std::string(mib, '0') + "9 chars answered\rReady.\r");
    EXPECT_EQ(tellwire::read_mdb_address(port), 17);
    // This count fits no integer type, yet it has to be reported as a mismatch with all its
    // digits, so it cannot be cut down or dropped as unreadable.
    port.feed("209 = 17\r" + std::string(mib, '9') + " chars answered\rReady.\r");
    EXPECT_THROW(tellwire::read_mdb_address(port), tellwire::Error);
    EXPECT_EQ(mismatches.str(), "Mismatch: b'209 = 17' 9 " + std::string(mib, '9') + "\n");
}

// ---------------------------------------------------------------------------
// The port's own errors reach the caller as they are.

TEST_F(Commands, PortErrorsPassThroughEveryCommand)
{
    for (const auto& [name, command] : commands()) {
        // Each planned fault is used up by one operation. The first run ends at its write, and the
        // second gets past the write and fails at its read, so every command is tested in both
        // directions without a fault left for the next one.
        port.fail_next_write("write refused");
        EXPECT_THROW(command.run(port), tellwire::PortError) << name;
        port.fail_next_read("read refused");
        EXPECT_THROW(command.run(port), tellwire::PortError) << name;
    }
}

}  // namespace
