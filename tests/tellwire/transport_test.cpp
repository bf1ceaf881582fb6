// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "testsupport/memory_port.hpp"
#include "tellwire/errors.hpp"
#include "tellwire/text.hpp"
#include "tellwire/transport.hpp"

namespace {

using testsupport::escaped;
using testsupport::MemoryPort;
using namespace std::string_literals;

// Every test here sees the Mismatch lines it causes, and only those.
class Transport : public ::testing::Test {
protected:
    void SetUp() override { tellwire::set_mismatch_stream(mismatches); }
    void TearDown() override { tellwire::set_mismatch_stream(std::cout); }

    MemoryPort port;
    std::ostringstream mismatches;
};

struct Framing {
    const char* label;
    std::string cmd;
    std::string line;      // what the console sends
    std::string returned;  // what _get_data returns
    std::string left;      // what stays in the receive buffer
};

class Framings : public Transport, public ::testing::WithParamInterface<Framing> {};

TEST_P(Framings, ReadStopsAtTheFramingsTerminatorAndLeavesTheRest)
{
    const Framing& row = GetParam();
    port.feed(row.line);
    EXPECT_EQ(escaped(tellwire::_get_data(port, row.cmd)), escaped(row.returned));
    EXPECT_EQ(port.written(), row.cmd);
    EXPECT_EQ(escaped(port.buffered()), escaped(row.left));
    EXPECT_EQ(mismatches.str(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Framings,
    ::testing::Values(
        // First-line answer: up to the first CR, trailing CRs dropped.
        Framing{"reset", "RESET\r", "WAIT FOR SYSTEM RESTART...\r\rboot 1.0\r",
                "WAIT FOR SYSTEM RESTART...", "\rboot 1.0\r"},
        Framing{"reset_any_suffix", "RESETX\r", "abc\rdef", "abc", "def"},
        Framing{"reset_timeout", "RESET\r", "WAIT FOR", "WAIT FOR", ""},
        Framing{"reset_silence", "RESET\r", "", "", ""},
        // Raw line answer: up to and including the first LF, unchanged.
        Framing{"logread", "LOGREAD7\r", "abc\r\nnext\n", "abc\r\n", "next\n"},
        Framing{"lverb", "LVERB\r", "one\ntwo\n", "one\n", "two\n"},
        Framing{"lverb_any_suffix", "LVERBOSE\r", "x\ny", "x\n", "y"},
        Framing{"raw_keeps_high_bytes", "LOGREAD1\r", "\xff\x80\r\n", "\xff\x80\r\n", ""},
        Framing{"raw_timeout", "LVERB\r", "partial\r", "partial\r", ""},
        // Standard answer for everything else, L and LOG included.
        Framing{"l", "L\r", "abc\r4 chars answered\rReady.\r", "abc", ""},
        Framing{"log", "LOG\r", "abc\r4 chars answered\rReady.\rnext\n", "abc", "next\n"},
        Framing{"lowercase_reset", "reset\r", "abc\r4 chars answered\rReady.\r", "abc", ""},
        Framing{"standard_keeps_lf_and_spaces", "EXIT\r",
                " a\nb \r6 chars answered\rReady.\r", " a\nb ", ""},
        Framing{"standard_ignores_further_lines", "EXIT\r",
                "abc\r4 chars answered\rmore\rReady.\r", "abc", ""},
        Framing{"standard_does_not_decode", "EXIT\r",
                "\xe9t\xe9\r4 chars answered\rReady.\r", "\xe9t\xe9", ""}),
    [](const auto& info) { return std::string(info.param.label); });

struct LengthCase {
    const char* label;
    std::string line;      // the console's answer to R209
    std::string returned;  // what _read returns
    std::string mismatch;  // what is written to the Mismatch stream
};

class AnswerLength : public Transport, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(AnswerLength, ConfirmsTheFirstLineOrYieldsEmpty)
{
    const LengthCase& row = GetParam();
    port.feed(row.line);
    EXPECT_EQ(escaped(tellwire::_read(port, 209)), escaped(row.returned));
    EXPECT_EQ(mismatches.str(), row.mismatch);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerLength,
    ::testing::Values(
        LengthCase{"exact", "209 = 17\r9 chars answered\rReady.\r", "209 = 17", ""},
        LengthCase{"leading_zeros", "209 = 17\r009 chars answered\rReady.\r", "209 = 17", ""},
        LengthCase{"spaces", "209 = 17\r9    chars answered\rReady.\r", "209 = 17", ""},
        LengthCase{"tab", "209 = 17\r9\tchars answered\rReady.\r", "209 = 17", ""},
        LengthCase{"vt_ff", "209 = 17\r9\v\fchars answered\rReady.\r", "209 = 17", ""},
        LengthCase{"text_after", "209 = 17\r9 chars answered!!\rReady.\r", "209 = 17", ""},
        LengthCase{"timeout_trailing_crs", "209 = 17\r9 chars answered\r\r", "209 = 17", ""},
        LengthCase{"no_space", "209 = 17\r9chars answered\rReady.\r", "", ""},
        LengthCase{"leading_space", "209 = 17\r 9 chars answered\rReady.\r", "", ""},
        LengthCase{"no_count", "209 = 17\rchars answered\rReady.\r", "", ""},
        LengthCase{"truncated", "209 = 17\r9 chars answere\rReady.\r", "", ""},
        LengthCase{"crlf", "209 = 17\r\n9 chars answered\r\nReady.\r", "", ""},
        LengthCase{"empty_second_line", "209 = 17\r\r9 chars answered\rReady.\r", "", ""},
        LengthCase{"only_prompt", "Ready.\r", "", ""},
        LengthCase{"silence", "", "", ""},
        LengthCase{"one_line_timeout", "209 = 17\r\r\r", "", ""},
        LengthCase{"too_long", "209 = 17\r10 chars answered\rReady.\r", "",
                   "Mismatch: b'209 = 17' 9 10\n"},
        LengthCase{"too_short_with_zeros", "209 = 17\r008 chars answered\rReady.\r", "",
                   "Mismatch: b'209 = 17' 9 8\n"},
        LengthCase{"empty_first_line", "\r0 chars answered\rReady.\r", "",
                   "Mismatch: b'' 1 0\n"},
        LengthCase{"count_beyond_any_integer",
                   "209 = 17\r123456789012345678901234567890 chars answered\rReady.\r", "",
                   "Mismatch: b'209 = 17' 9 123456789012345678901234567890\n"},
        // The count that wraps a 64-bit integer to 9 must still be refused.
        LengthCase{"count_wrapping_to_length", "209 = 17\r18446744073709551625 chars answered\rReady.\r",
                   "", "Mismatch: b'209 = 17' 9 18446744073709551625\n"}),
    [](const auto& info) { return std::string(info.param.label); });

struct Literal {
    const char* label;
    std::string bytes;
    std::string literal;
};

class ByteLiteral : public ::testing::TestWithParam<Literal> {};

TEST_P(ByteLiteral, EscapesLikeABytesLiteral)
{
    EXPECT_EQ(tellwire::byte_literal(GetParam().bytes), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(
    Escaping, ByteLiteral,
    ::testing::Values(
        Literal{"plain", "209 = 17", "b'209 = 17'"},
        Literal{"empty", "", "b''"},
        Literal{"single_quote", "it's", R"(b"it's")"},
        Literal{"double_quote", R"(say "hi")", R"(b'say "hi"')"},
        Literal{"both_quotes", R"(it's "x")", R"(b'it\'s "x"')"},
        Literal{"backslash", R"(a\b)", R"(b'a\\b')"},
        Literal{"backslash_in_double_quotes", R"(\')", R"(b"\\'")"},
        Literal{"named_controls", "\t\n\r", R"(b'\t\n\r')"},
        Literal{"other_controls", "\x00\x01\x1b\x1f\x7f"s, R"(b'\x00\x01\x1b\x1f\x7f')"},
        Literal{"high_bytes", "\x80\xab\xff", R"(b'\x80\xab\xff')"},
        Literal{"printable_edges", " ~", "b' ~'"}),
    [](const auto& info) { return std::string(info.param.label); });

// Pack texts shown to a person: the same escapes, without the quotes, and
// well-formed UTF-8 left readable.
class DisplayText : public ::testing::TestWithParam<Literal> {};

TEST_P(DisplayText, CannotDriveTheTerminal)
{
    EXPECT_EQ(tellwire::escape_for_display(GetParam().bytes), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(
    Escaping, DisplayText,
    ::testing::Values(
        Literal{"plain", "NORMAL", "NORMAL"},
        Literal{"quotes_stay", R"(it's "x")", R"(it's "x")"},
        Literal{"backslash", R"(a\b)", R"(a\\b)"},
        Literal{"clear_screen", "\x1b[2JFAULT\b\b\b\b\bOK", R"(\x1b[2JFAULT\x08\x08\x08\x08\x08OK)"},
        Literal{"named_controls", "a\tb\r\n", R"(a\tb\r\n)"},
        Literal{"nul_and_del", "\x00\x7f"s, R"(\x00\x7f)"},
        Literal{"utf8_stays", "St\xc3\xb6rung \xe2\x82\xac", "St\xc3\xb6rung \xe2\x82\xac"},
        Literal{"c1_control", "\xc2\x9b" "2J", R"(\xc2\x9b2J)"},
        Literal{"stray_bytes", "\x9b\xff\xc3", R"(\x9b\xff\xc3)"}),
    [](const auto& info) { return std::string(info.param.label); });

// A path, a port or a message escaped once already: its backslashes stay
// single unless something else in it must be escaped too.
class DisplayTextOfAPath : public ::testing::TestWithParam<Literal> {};

TEST_P(DisplayTextOfAPath, KeepsSingleBackslashes)
{
    EXPECT_EQ(tellwire::display_text(GetParam().bytes), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(
    Escaping, DisplayTextOfAPath,
    ::testing::Values(
        Literal{"windows_path", R"(C:\Users\Jürgen\Łukasz\pack.log)", R"(C:\Users\Jürgen\Łukasz\pack.log)"},
        Literal{"device_port", R"(\\.\COM12)", R"(\\.\COM12)"},
        Literal{"escaped_message", R"(R209 answered "\x1bOK")", R"(R209 answered "\x1bOK")"},
        Literal{"plain", "COM3", "COM3"},
        Literal{"control_byte", "C:\\x\\\x1b[2J", R"(C:\\x\\\x1b[2J)"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Transport, MismatchLineCarriesTheEscapedLineBothLengthsAndANewline)
{
    port.feed("it's\xff\r7 chars answered\rReady.\r");
    EXPECT_EQ(tellwire::_get_data(port, "L\r"), "");
    EXPECT_EQ(mismatches.str(), "Mismatch: b\"it's\\xff\" 6 7\n");
}

TEST(MismatchStream, DefaultsToStandardOutput)
{
    MemoryPort port;
    port.feed("abc\r5 chars answered\rReady.\r");
    ::testing::internal::CaptureStdout();
    tellwire::_get_data(port, "L\r");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Mismatch: b'abc' 4 5\n");
}

TEST_F(Transport, ParameterCommandsAreWrittenInPlainDecimal)
{
    struct Row {
        std::string (*send)(MemoryPort&);
        std::string bytes;
    };
    const Row rows[] = {
        {[](MemoryPort& p) { return tellwire::_read(p, 209); }, "R209\r"},
        {[](MemoryPort& p) { return tellwire::_read(p, 0); }, "R0\r"},
        {[](MemoryPort& p) { return tellwire::_read(p, 5); }, "R5\r"},
        {[](MemoryPort& p) { return tellwire::_read(p, -12); }, "R-12\r"},
        {[](MemoryPort& p) { return tellwire::_write(p, 209, 17); }, "W209=17\r"},
        {[](MemoryPort& p) { return tellwire::_write(p, 209, 0); }, "W209=0\r"},
        {[](MemoryPort& p) { return tellwire::_write(p, -1, -300); }, "W-1=-300\r"},
        {[](MemoryPort& p) { return tellwire::_write(p, 7, INT64_MIN); },
         "W7=-9223372036854775808\r"},
    };
    for (const Row& row : rows) {
        port.clear_written();
        EXPECT_EQ(row.send(port), "");  // silence is no error
        EXPECT_EQ(port.written(), row.bytes);
    }
}

TEST_F(Transport, AScriptedExchangeAnswersOnlyAfterTheCommandIsWritten)
{
    port.expect("R209\r", testsupport::standard_answer("209 = 17"));
    port.expect("W209=18\r", testsupport::standard_answer("OK"));
    EXPECT_EQ(tellwire::_read(port, 209), "209 = 17");
    EXPECT_EQ(tellwire::_write(port, 209, 18), "OK");
}

TEST_F(Transport, PortErrorsPassThroughUnchanged)
{
    port.fail_next_write("line dropped on write");
    try {
        tellwire::_get_data(port, "RESET\r");
        FAIL() << "no error";
    } catch (const tellwire::PortError& e) {
        EXPECT_STREQ(e.what(), "line dropped on write");
    }

    for (const char* cmd : {"RESET\r", "LVERB\r", "R209\r"}) {
        port.fail_next_read("line dropped on read");
        EXPECT_THROW(tellwire::_get_data(port, cmd), tellwire::PortError) << cmd;
    }

    port.close();
    EXPECT_THROW(tellwire::_read(port, 209), tellwire::PortError);
}

}  // namespace
