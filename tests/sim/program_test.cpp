// SPDX-License-Identifier: Apache-2.0
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frame/interface_selection.hpp"
#include "raw_client.hpp"
#include "script.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using simtest::RawClient;
using simtest::standard;
using simtest::Step;

// Reads `fd` into `got` until `until` appears or the writer closes it.
std::string read_stream(int fd, std::string& got, const std::string& until)
{
    char buffer[256];
    for (;;) {
        if (!until.empty() && got.find(until) != std::string::npos)
            return got;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return got;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return got;
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

// The program as a demo script runs it: in the background, its port path read
// from the first line of its output, stopped with a signal.
class Program {
public:
    explicit Program(std::vector<std::string> args)
    {
        int out[2];
        int err[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("pipe");
        if (::pipe(err) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        for (const int fd : {out[0], out[1], err[0], err[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        args.insert(args.begin(), VX7K_SIM_PATH);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, VX7K_SIM_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (rc != 0)
            throw std::runtime_error("posix_spawn");
    }
    ~Program()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }

    // Reads standard output until `until` appears or the program closes it.
    std::string read_output(const std::string& until = {}) { return read_stream(out_, output_, until); }
    // The same for standard error.
    std::string read_errors(const std::string& until = {}) { return read_stream(err_, errors_, until); }

    void signal(int signal) { ::kill(pid_, signal); }

    int stop(int signal)
    {
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits for the program to end on its own: its exit status, or -1 when a
    // signal ended it.
    int wait()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string output_;
    std::string errors_;
};

TEST(Vx7kSimProgram, PrintsItsPortServesItsOptionsAndCleansUpOnASignal)
{
    Program program({"--unit-id", "33", "--silent", "R209:1"});
    const std::string link = data::simulated_ports_folder() + "/VX7K-sim-" +
                             std::to_string(program.pid()) + "-0";
    const std::string first = program.read_output("\n");
    ASSERT_TRUE(first.ends_with("\n")) << first;
    const std::string path = first.substr(0, first.size() - 1);
    EXPECT_EQ(std::filesystem::read_symlink(link), path);

    {
        RawClient client(path);
        client.write("R209\r");
        EXPECT_EQ(client.exchange("R210"), standard("210 = VX7K200A0001"));
        EXPECT_EQ(client.exchange("R209"), standard("209 = 33"));
    }

    EXPECT_EQ(program.stop(SIGTERM), 0);
    EXPECT_EQ(program.read_output(), first) << "nothing but the port path goes to standard output";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST(Vx7kSimProgram, StopsCleanlyOnInterruptWithoutRegistering)
{
    Program program({"--no-register"});
    const std::string first = program.read_output("\n");
    ASSERT_TRUE(first.starts_with("/dev/")) << first;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(
        data::simulated_ports_folder() + "/VX7K-sim-" + std::to_string(program.pid()) + "-0")));
    EXPECT_EQ(program.stop(SIGINT), 0);
}

// A benchmark asks a running simulator what it served, and reads the last
// word at its end: 5 + 3 bytes in and 33 + 35 out at 1 ms a byte, 5 ms each.
TEST(Vx7kSimProgram, TellsWhatItServedOnRequestAndAtTheEnd)
{
    Program program({"--no-register", "--line-speed", "10000", "--latency-ms", "5"});
    const std::string first = program.read_output("\n");
    ASSERT_TRUE(first.ends_with("\n")) << first;
    RawClient client(first.substr(0, first.size() - 1));

    EXPECT_EQ(client.exchange("R209"), standard("209 = 17"));
    program.signal(SIGUSR1);
    const std::string on_request =
        "vx7k-sim: served 1 command (1 answered): 5 bytes in, 33 bytes out at 10000 bit/s, "
        "5 ms of answer latency; ideal 0.043000 s\n";
    EXPECT_EQ(program.read_errors(on_request), on_request);

    EXPECT_EQ(client.exchange("R5"), standard("005 = 201"));
    EXPECT_EQ(program.stop(SIGTERM), 0);
    EXPECT_EQ(program.read_errors(), on_request +
                                         "vx7k-sim: served 2 commands (2 answered): 8 bytes in, 68 bytes out at "
                                         "10000 bit/s, 10 ms of answer latency; ideal 0.086000 s\n");
    EXPECT_EQ(program.read_output(), first);
}

// Each option as a script passes it, seen in what the console answers.
struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<Step> script;
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class ProgramOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(ProgramOptions, ReachTheConsole)
{
    std::vector<std::string> args = GetParam().args;
    args.push_back("--no-register");
    Program program(args);
    const std::string first = program.read_output("\n");
    ASSERT_TRUE(first.ends_with("\n")) << first;
    RawClient client(first.substr(0, first.size() - 1));
    simtest::play(client, GetParam().script);
}

const std::string wrong_r0 = "000 = mcu_app 1.2.3.4\r23 chars answered\rReady.\r";

INSTANTIATE_TEST_SUITE_P(
    Args, ProgramOptions,
    testing::Values(
        OptionCase{"FaultsAfterSomePassed",
                   {"--silent", "FLASH->ERASED_PAGE:1@2", "--wrong-length", "R0@1", "--silent", "R5"},
                   {{"R5", ""},
                    {"FLASH->ERASED_PAGE", standard("Erased sectors: 0")},
                    {"FLASH->ERASED_PAGE", standard("Erased sectors: 0")},
                    {"FLASH->ERASED_PAGE", ""},
                    {"R0", standard("000 = mcu_app 1.2.3.4")},
                    {"R0", wrong_r0},
                    {"FLASH->ERASED_PAGE", standard("Erased sectors: 0")},
                    {"R0", wrong_r0}}},
        // A command's own colon is no count: only digits after the last one are.
        OptionCase{"CommandHoldingTheSeparators",
                   {"--silent", "FLASH->WRITE_PAGE :1@x"},
                   {{"FLASH->WRITE_PAGE :1@x", ""},
                    {"FLASH->WRITE_PAGE :1", standard("Flash Page Values Saved")}}},
        OptionCase{"EraseTotal",
                   {"--report-erase-total", "--erase-total", "8"},
                   {{"FLASH->ERASED_PAGE", standard("Erased sectors: 0 of 8")}}},
        OptionCase{"StringStates",
                   {"--string-state", "2=\x1b[2J", "--string-state", "5=a=b\b"},
                   {{"R276", standard("276 = NORMAL")},
                    {"R277", "277 = \x1b[2J\r11 chars answered\rReady.\r"},
                    {"R280", "280 = a=b\b\r11 chars answered\rReady.\r"}}},
        OptionCase{"CutRecord",
                   {"--cut-record", "3", "--cut-record", "7"},
                   {{"LOGREAD7", "REC07 2026-12-01T08:01:00 U=5", "\n", 500ms},
                    {"LOGREAD3", "REC03 2026-12-01T08:29:00 U=5", "\n", 500ms},
                    {"R209", standard("209 = 17")}}},
        OptionCase{"Trace",
                   {"--trace-ms", "50"},
                   {{"", simtest::trace_line, "\n"}, {"", simtest::trace_line, "\n"}}},
        OptionCase{"Adapter",
                   {"--adapter", "ftdi:2", "--reset-ms", "100"},
                   {{"R209", standard("209 = 17")},
                    {"RESET", "WAIT FOR SYSTEM RESTART...\r", "\r"},
                    {"", "VX7K BMS restarted\r\n", "\n"}}},
        OptionCase{"NoFirmware",
                   {"--no-firmware"},
                   {{"R0", standard("COMMAND ERROR")},
                    {"R5", standard("005 = 201")},
                    {"FLASH->ERASE", standard("Start to erase flash")},
                    {"FLASH->WRITE_PAGE A", standard("Flash Page Values Saved")},
                    {"RESET", "WAIT FOR SYSTEM RESTART...\r", "\r"},
                    {"", "VX7K BMS restarted\r\n", "\n"},
                    {"R0", standard("000 = mcu_app 1.2.3.4")}}},
        // One page of two is no whole image: the pack stays silent.
        OptionCase{"NoFirmwareSilentAndImagePages",
                   {"--no-firmware=silent", "--image-pages", "2"},
                   {{"EXIT", ""},
                    {"R5", standard("005 = 201")},
                    {"FLASH->ERASE", standard("Start to erase flash")},
                    {"FLASH->WRITE_PAGE A", standard("Flash Page Values Saved")},
                    {"RESET", "WAIT FOR SYSTEM RESTART...\r", "\r"},
                    {"", "VX7K BMS restarted\r\n", "\n"},
                    {"R209", ""},
                    {"R5", standard("005 = 201")}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A count too large to hold, a value out of its range or an unknown option is
// a usage error like any other (status 2, as scripts expect), not a crash.
TEST(Vx7kSimProgram, RefusesValuesOutOfRangeAsAUsageError)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--silent", "R209:99999999999"},
             {"--wrong-length", "R209:99999999999"},
             {"--silent", "R209:1@99999999999"},
             {"--wrong-length", "R209@99999999999"},
             {"--silent", "R209:99999999999@1"},
             {"--cut-record", "32"},
             {"--string-state", "6=X"},
             {"--string-state", "NORMAL"},
             {"--adapter", "ch340"},
             {"--adapter", "ftdi:0"},
             {"--adapter", "ftdi:256"},
             {"--adapter", "ftdi:"},
             {"--no-firmware", "loud"},
             {"--image-pages", "-1"},
             {"--bogus", "1"},
         }) {
        Program program({"--no-register", args[0], args[1]});
        EXPECT_EQ(program.read_output(), "") << args[0] << " " << args[1];
        EXPECT_EQ(program.wait(), 2) << args[0] << " " << args[1] << ": the status of a usage error";
    }
}

// A terminal's and a man page's width, and a person's words for each value,
// not the parser's labels of its type and range.
TEST(Vx7kSimProgram, HelpFitsEightyColumnsInWords)
{
    Program program({"--help"});
    const std::string help = program.read_output();
    EXPECT_EQ(program.wait(), 0);
    ASSERT_NE(help.find("--no-firmware [MODE]"), std::string::npos) << help;
    EXPECT_NE(help.find("--erase-ms MS (default 600)"), std::string::npos) << help;
    for (const char* label : {"INT:", "INT=", " in [", "TEXT ..."})
        EXPECT_EQ(help.find(label), std::string::npos) << label << " in\n" << help;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
}

TEST(Vx7kSimProgram, TellsItsNameAndVersion)
{
    for (const char* option : {"--version", "-V"}) {
        Program program({option});
        EXPECT_EQ(program.read_output(), "vx7k-sim " VX7K_VERSION "\n") << option;
        EXPECT_EQ(program.wait(), 0);
    }
}

}  // namespace
