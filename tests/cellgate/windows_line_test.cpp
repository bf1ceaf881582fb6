// SPDX-License-Identifier: Apache-2.0
// The Windows serial line's contract, through COM ports that
// tests/cellgate/windows_line.sh links to simulated packs on the Linux side
// of wine. Each pack is started with the fault its row needs, and its port
// is named by a variable: VX7K_COM_ANSWER (a plain pack that gives R11 no
// answer, linked as COM10 or above), VX7K_COM_TRICKLE (a line paced at 300
// bit/s), VX7K_COM_TALKING (a trace every 20 ms), VX7K_COM_PULLED (a line
// dropped after one command).
#include "cellgate/serial_port.hpp"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "frame/config.hpp"
#include "line_settings.hpp"
#include "tellwire/errors.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const std::string R209_ANSWER = "209 = 17\r9 chars answered\rReady.\r";

std::optional<std::string> linked_port(const char* variable)
{
    const char* port = std::getenv(variable);
    if (port == nullptr || *port == '\0')
        return std::nullopt;
    return port;
}

// One row: a command to a pack with one fault, and how the read after it
// ends: with `answer` (or with bytes that begin with it, where
// `answer_begins`), cut short for the reason that begins with the port's
// name and `cut_short` or for none; after at least `at_least` and under
// `under` seconds.
struct ReadRow {
    const char* name;
    const char* port_variable;
    double timeout;
    const char* command;
    const char* terminator;
    std::string answer;
    bool answer_begins;
    const char* cut_short;
    double at_least;
    double under;
};

void PrintTo(const ReadRow& row, std::ostream* out) { *out << row.name; }

class WindowsLineRead : public ::testing::TestWithParam<ReadRow> {
protected:
    cellgate_test::LineSettings restore;
};

TEST_P(WindowsLineRead, EndsAsTheContractSays)
{
    const ReadRow& row = GetParam();
    const auto port_name = linked_port(row.port_variable);
    if (!port_name)
        GTEST_SKIP() << row.port_variable << " names no COM port: run tests/cellgate/windows_line.sh";
    config::TIMEOUT = row.timeout;
    auto port = cellgate::init_serial(*port_name);
    port->write(row.command);
    const auto start = Clock::now();
    const std::string got = port->read_until(row.terminator);
    const double took = seconds_since(start);
    if (row.answer_begins)
        EXPECT_TRUE(got.starts_with(row.answer)) << ::testing::PrintToString(got);
    else
        EXPECT_EQ(got, row.answer);
    if (row.cut_short == nullptr)
        EXPECT_EQ(port->cut_short(), "");
    else
        EXPECT_TRUE(port->cut_short().starts_with(*port_name + ": " + row.cut_short)) << port->cut_short();
    EXPECT_GE(took, row.at_least);
    EXPECT_LT(took, row.under);
}

INSTANTIATE_TEST_SUITE_P(
    Contract, WindowsLineRead,
    ::testing::Values(
        // The terminator ends the read at once, well before the timeout.
        ReadRow{"answer", "VX7K_COM_ANSWER", 5, "R209\r", "Ready.\r", R209_ANSWER, false, nullptr, 0, 1.0},
        // A silent pack costs one timeout and gives nothing.
        ReadRow{"silence", "VX7K_COM_ANSWER", 0.3, "R11\r", "Ready.\r", "", false, nullptr, 0.29, 2.0},
        // An answer of 34 bytes at 30 bytes a second takes over a second,
        // several times the timeout: each byte starts the silence anew.
        ReadRow{"trickle", "VX7K_COM_TRICKLE", 0.3, "R209\r", "Ready.\r", R209_ANSWER, false, nullptr, 0.9, 5.0},
        // A trace that never ends an answer ends the read after ten
        // timeouts, as a timeout ends, with what arrived.
        ReadRow{"talking line", "VX7K_COM_TALKING", 0.2, "TRACE OFF\r", "no such terminator\r", "TRACE ", true,
                "the line kept talking: no answer ended within 2 s", 1.9, 5.0}),
    [](const ::testing::TestParamInfo<ReadRow>& info) {
        std::string name;
        for (const char c : std::string(info.param.name))
            name += c == ' ' ? '_' : c;
        return name;
    });

class WindowsLine : public ::testing::Test {
protected:
    cellgate_test::LineSettings restore;
};

// The pack answers one command, then its line goes away: the next read says
// so at once, not after its timeout, and so does every later use.
TEST_F(WindowsLine, PulledLineIsReportedAtOnce)
{
    const auto port_name = linked_port("VX7K_COM_PULLED");
    if (!port_name)
        GTEST_SKIP() << "VX7K_COM_PULLED names no COM port: run tests/cellgate/windows_line.sh";
    config::TIMEOUT = 5;
    auto port = cellgate::init_serial(*port_name);
    port->write("R209\r");
    EXPECT_EQ(port->read_until("Ready.\r"), R209_ANSWER);
    const auto start = Clock::now();
    try {
        port->read_until("Ready.\r");
        ADD_FAILURE() << "a read on a dropped line returned";
    } catch (const tellwire::PortError& error) {
        EXPECT_EQ(error.what(), *port_name + ": device disconnected");
    }
    EXPECT_LT(seconds_since(start), 1.0);
    EXPECT_THROW(port->write("R209\r"), tellwire::PortError);
}

// Windows gives a COM port to one handle at a time; wine does not.
TEST_F(WindowsLine, SecondOpeningOfOnePortSaysItIsInUse)
{
    const auto port_name = linked_port("VX7K_COM_ANSWER");
    if (!port_name)
        GTEST_SKIP() << "VX7K_COM_ANSWER names no COM port: run tests/cellgate/windows_line.sh";
    auto first = cellgate::init_serial(*port_name);
    std::unique_ptr<tellwire::Port> second;
    try {
        second = cellgate::init_serial(*port_name);
    } catch (const tellwire::PortError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("cannot open port " + *port_name +
                                                          ": in use by another program ("))
            << error.what();
        return;
    }
    GTEST_SKIP() << "wine opened " << *port_name << " a second time: wine 8.0 shares a COM port between "
                 << "handles, where Windows refuses the second CreateFile with ERROR_ACCESS_DENIED, "
                 << "which this line reports as \"in use by another program\"";
}

TEST_F(WindowsLine, PortThatCannotBeHadIsNamedWithTheReason)
{
    const struct {
        std::string tty;
        std::string says;
    } rows[] = {
        {"COM97", "cannot open port COM97: no such port ("},
        {"", "cannot open a port without a name"},
        // A device that is no serial line: it opens, but has no line settings.
        {"NUL", "cannot open port NUL: it is not a serial port ("},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tty);
        try {
            cellgate::init_serial(row.tty);
            ADD_FAILURE() << "opened " << row.tty;
        } catch (const tellwire::PortError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with(row.says)) << error.what();
        }
    }
}

// The settings are read at every opening; one no serial port takes is
// refused before the port is touched.
TEST_F(WindowsLine, DataBitsNoPortTakesAreRefused)
{
    config::BYTE_SIZE = 9;
    try {
        cellgate::init_serial("COM97");
        ADD_FAILURE() << "opened with 9 data bits";
    } catch (const tellwire::PortError& error) {
        EXPECT_STREQ(error.what(),
                     "cannot open port COM97: 9 data bits per character is not a setting a serial port takes");
    }
}

}  // namespace
