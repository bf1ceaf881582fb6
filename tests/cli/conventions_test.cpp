// SPDX-License-Identifier: Apache-2.0
// vx7k as a shell user meets it: mistyped words named with a suggestion,
// help for every command, the port from the environment, progress on
// terminals of any width and without one, and every line of --json output
// held to one contract.
#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cellgate/operations.hpp"
#include "vx7k_process.hpp"
#include "vx7ksim/simulator.hpp"

extern char** environ;

namespace {

using namespace vx7ktest;

struct Mistake {
    const char* name;
    std::vector<std::string> args;
    std::string says;
};

void PrintTo(const Mistake& m, std::ostream* out)
{
    *out << m.name;
}

class Mistyped : public testing::TestWithParam<Mistake> {};

TEST_P(Mistyped, IsNamedWithWhatWasMeant)
{
    const Finished run = vx7k(GetParam().args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("vx7k: " + GetParam().says + "\n", 0), 0u) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Words, Mistyped,
    testing::Values(
        Mistake{"Command", {"-p", "COM3", "identfy"}, "unknown command 'identfy'; did you mean 'identify'?"},
        Mistake{"SwappedLetters", {"-p", "COM3", "-p", "COM4", "idnetify"},
                "unknown command 'idnetify'; did you mean 'identify'?"},
        Mistake{"NothingClose", {"-p", "COM3", "frobnicate"}, "unknown command 'frobnicate'"},
        Mistake{"ProgramOption", {"--jsn", "-p", "COM3", "identify"}, "unknown option '--jsn'; did you mean '--json'?"},
        Mistake{"OptionAfterTheCommand", {"-p", "COM3", "identify", "--tiemout=3"},
                "unknown option '--tiemout'; did you mean '--timeout'?"},
        Mistake{"CommandsOwnOption", {"-p", "COM3", "flash", "pages", "--dryrun"},
                "unknown option '--dryrun'; did you mean '--dry-run'?"},
        Mistake{"WordTooMany", {"-p", "COM3", "identify", "now"}, "unexpected argument 'now' for identify"},
        // -v is an option of every command: alone it lacks only the command.
        Mistake{"VerboseAlone", {"-v"}, "no command given: name one, e.g. 'vx7k -p PORT identify'"},
        Mistake{"HelpOfNoCommand", {"help", "idnetify"}, "unknown command 'idnetify'; did you mean 'identify'?"}),
    [](const auto& info) { return std::string(info.param.name); });

// Options and bad input: the exit status and the first words each gives,
// on standard output (--version, --json) or on standard error.
struct Answer {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

void PrintTo(const Answer& a, std::ostream* out)
{
    *out << a.name;
}

class Answers : public testing::TestWithParam<Answer> {};

TEST_P(Answers, GiveTheirStatusAndWords)
{
    const Answer& a = GetParam();
    const Finished run = vx7k(a.args);
    EXPECT_EQ(run.status, a.status) << run.err;
    EXPECT_TRUE(run.out.starts_with(a.out)) << run.out;
    EXPECT_TRUE(run.err.starts_with(a.err)) << run.err;
    EXPECT_EQ(a.out.empty(), run.out.empty()) << run.out;
    EXPECT_EQ(a.err.empty(), run.err.empty()) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Answers,
    testing::Values(
        Answer{"ShortVersion", {"-V"}, 0, "vx7k " VX7K_VERSION "\n", ""},
        Answer{"LongVersion", {"--version"}, 0, "vx7k " VX7K_VERSION "\n", ""},
        Answer{"UnknownOptionAlone", {"--bogus"}, 2, "", "vx7k: unknown option '--bogus'\n"},
        Answer{"UnknownOptionUnderJson",
               {"--json", "--bogus"},
               2,
               R"({"type":"error","port":null,"command":null,"ok":false,"status":2,"error":"unknown option '--bogus'"})",
               ""},
        Answer{"CommandsOptionWithoutTheCommand", {"--dryrun"}, 2, "",
               "vx7k: unknown option '--dryrun'; did you mean '--dry-run'?\n"},
        Answer{"EmptyPort", {"-p", "", "identify"}, 2, "",
               "vx7k: -p needs the name of a port, not an empty word (vx7k ports lists them)\n"},
        Answer{"EmptyPortBesideAnother", {"-p", "/dev/vx7k-no-such-port", "-p", "", "identify"}, 2, "",
               "vx7k: -p needs the name of a port"},
        Answer{"NothingAtAll", {}, 2, "", "vx7k: no command given"},
        Answer{"TimeoutOfNoSeconds", {"--timeout", "0", "-p", "COM3", "identify"}, 2, "",
               "vx7k: --timeout must be a number of seconds above 0"},
        Answer{"MissingPort", {"--no-history", "-p", "/dev/vx7k-no-such-port", "identify"}, 3, "",
               "/dev/vx7k-no-such-port: cannot open port /dev/vx7k-no-such-port: no such port ("}),
    [](const auto& info) { return std::string(info.param.name); });

// The tool's own commands and one for each operation.
const std::vector<std::string> COMMANDS = [] {
    std::vector<std::string> names{"ports", "history"};
    for (const cellgate::OperationInfo& row : cellgate::operations())
        names.emplace_back(row.name);
    return names;
}();

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Every command's help is there as "vx7k help COMMAND" too, shows the global
// options it takes, and fits a terminal of 80 columns, as the tool's does.
TEST(Help, EveryCommandsHelpShowsItsOptionsAndTheGlobalOnesWithin80Columns)
{
    const Finished tool = vx7k({"--help"});
    EXPECT_EQ(tool.status, 0);
    for (const std::string& line : lines_of(tool.out))
        EXPECT_LE(line.size(), 80u) << line;
    for (const std::string& command : COMMANDS) {
        SCOPED_TRACE(command);
        const Finished help = vx7k({command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("Usage: vx7k " + command), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("-p,--port PORT"), std::string::npos) << help.out;
        for (const std::string& line : lines_of(help.out))
            EXPECT_LE(line.size(), 80u) << line;
        EXPECT_EQ(vx7k({"help", command}).out, help.out);
    }
    const Finished version = vx7k({"--version"});
    EXPECT_EQ(version.out.rfind("vx7k ", 0), 0u) << version.out;
}

// Runs vx7k with `env` added to the environment and standard error on a
// terminal of its own, `columns` wide where given; returns what that
// terminal showed.
std::string on_a_terminal(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          unsigned short columns = 0)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    ::grantpt(master);
    ::unlockpt(master);
    if (columns > 0) {
        const winsize size{.ws_row = 24, .ws_col = columns, .ws_xpixel = 0, .ws_ypixel = 0};
        EXPECT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
    }
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);

    std::vector<std::string> argv_text{VX7K_PROGRAM};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text(env);
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& mine) {
            return entry.substr(0, entry.find('=')) == mine.substr(0, mine.find('='));
        });
        if (!replaced)
            env_text.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& entry : env_text)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    EXPECT_EQ(::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave);

    std::string shown;
    char buffer[4096];
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 20000) <= 0)
            break;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;  // the child is gone and the terminal hung up
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    return shown;
}

// Every line a terminal was given to show, each redraw on its own: escape
// codes dropped, split wherever a carriage return or a line feed moves on.
std::vector<std::string> drawn_lines(const std::string& shown)
{
    std::vector<std::string> lines{""};
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const char c = shown[i];
        if (c == '\x1b') {
            while (i + 1 < shown.size() && !std::isalpha(static_cast<unsigned char>(shown[i + 1])))
                ++i;
            ++i;  // the code's final letter
        } else if (c == '\r' || c == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

struct TerminalCase {
    const char* name;
    std::string term;
    unsigned short columns;
    int ports;
};

void PrintTo(const TerminalCase& c, std::ostream* out)
{
    *out << c.name;
}

class Terminal : public testing::TestWithParam<TerminalCase> {};

// The bar fits the terminal whatever its width and however many ports it
// shows, one line each, with its rate and elapsed time, and no time left for
// a download done within a second; escape codes only where the terminal has
// them.
TEST_P(Terminal, ProgressFitsTheWidthAndTellsRateAndTimeLeft)
{
    const TerminalCase& c = GetParam();
    vx7ksim::Options options = quiet();
    options.latency = std::chrono::milliseconds(5);  // long enough for the bar to be drawn
    std::vector<std::unique_ptr<vx7ksim::Simulator>> sims;
    std::vector<std::string> args;
    for (int i = 0; i < c.ports; ++i) {
        sims.push_back(std::make_unique<vx7ksim::Simulator>(options));
        args.insert(args.end(), {"-p", sims.back()->port_path()});
    }
    // With several ports, one file each beside this one.
    QTemporaryDir dir;
    args.insert(args.end(), {"log", "-o", dir.filePath(QStringLiteral("log.bin")).toStdString()});

    const std::string shown = on_a_terminal(args, {"TERM=" + c.term}, c.columns);
    EXPECT_EQ(shown.find('\x1b') != std::string::npos, c.term != "dumb") << shown;
    bool rate = false;
    bool left = false;  // never told of work that takes under a second
    for (const std::string& line : drawn_lines(shown)) {
        EXPECT_LT(line.size(), c.columns) << line;
        rate = rate || line.find(" records/s") != std::string::npos;
        left = left || line.find(" left") != std::string::npos;
    }
    EXPECT_FALSE(left) << shown;
    EXPECT_NE(shown.find("100%"), std::string::npos) << shown;
    if (c.columns >= 80 && c.ports == 1) {
        EXPECT_TRUE(rate) << shown;
        EXPECT_NE(shown.find("32/32 records"), std::string::npos) << shown;
        EXPECT_NE(shown.find("log 100% [#"), std::string::npos) << shown;
    }

    const std::string quiet_run = on_a_terminal({"-q", "-p", sims[0]->port_path(), "log", "-o", "/dev/null"},
                                                {"TERM=" + c.term}, c.columns);
    EXPECT_EQ(quiet_run.find("log"), std::string::npos) << quiet_run;
}

INSTANTIATE_TEST_SUITE_P(
    Widths, Terminal,
    testing::Values(TerminalCase{"Narrow", "xterm", 40, 1}, TerminalCase{"Wide", "xterm", 200, 1},
                    TerminalCase{"FourPortsNarrow", "xterm", 40, 4}, TerminalCase{"FourPortsAt80", "xterm", 80, 4},
                    TerminalCase{"DumbNarrow", "dumb", 40, 2}, TerminalCase{"DumbWide", "dumb", 200, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a terminal: one plain line at every tenth of a long phase and at
// its end, on standard error; -v adds a line as each step begins.
TEST(NoTerminal, ProgressIsALineAtEveryTenth)
{
    QTemporaryDir dir;
    const std::string pages = dir.filePath(QStringLiteral("image.pages")).toStdString();
    {
        std::ofstream file(pages);
        for (int page = 0; page < 20; ++page)
            file << "01" << (page < 10 ? "0" : "") << page << " AAFF\n";
    }
    vx7ksim::Simulator sim(quiet());
    const Finished run = vx7k({"-p", "@", "flash", pages, "--settle-ms", "60"}, sim.port_path());
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> written;
    for (const std::string& line : lines_of(run.err)) {
        if (line.rfind(sim.port_path() + " write ", 0) == 0)
            written.push_back(line.substr(0, line.find(" pages")));
    }
    std::vector<std::string> expected;
    for (int tenth = 1; tenth <= 10; ++tenth)
        expected.push_back(sim.port_path() + " write " + std::to_string(tenth * 10) + "%: " +
                           std::to_string(tenth * 2) + "/20");
    EXPECT_EQ(written, expected) << run.err;
    EXPECT_EQ(run.err.find(": erasing the flash"), std::string::npos) << run.err;

    // A line tells the share done, not the tenth it passed.
    const std::string three = dir.filePath(QStringLiteral("three.pages")).toStdString();
    std::ofstream(three) << "0100 AAFF\n0101 AAFF\n0102 AAFF\n";
    const Finished thirds = vx7k({"-p", "@", "flash", three, "--settle-ms", "60"}, sim.port_path());
    ASSERT_EQ(thirds.status, 0) << thirds.err;
    EXPECT_NE(thirds.err.find(" write 33%: 1/3 pages"), std::string::npos) << thirds.err;
    EXPECT_NE(thirds.err.find(" write 66%: 2/3 pages"), std::string::npos) << thirds.err;
    EXPECT_NE(run.out.find("firmware_version: mcu_app_1234\ntook: "), std::string::npos) << run.out;

    const Finished verbose = vx7k({"-v", "-p", "@", "flash", pages, "--settle-ms", "60"}, sim.port_path());
    for (const char* step : {"checking the bootloader", "erasing the flash", "writing the pages", "restarting the pack"})
        EXPECT_NE(verbose.err.find(sim.port_path() + ": " + step + "\n"), std::string::npos) << verbose.err;

    const Finished quiet_run = vx7k({"-q", "-p", "@", "flash", pages, "--settle-ms", "60"}, sim.port_path());
    EXPECT_EQ(quiet_run.err, "");
}

TEST(Environment, NamesThePortWhenNoneIsGiven)
{
    vx7ksim::Simulator sim(quiet());
    ::setenv("VX7K_PORT", sim.port_path().c_str(), 1);
    const Finished run = vx7k({"identify"});
    ::unsetenv("VX7K_PORT");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("unit_id: 17\n"), std::string::npos);
    EXPECT_FALSE(sim.commands().empty());
}

// Every line on standard output under --json is one object with a type, and
// the port and the command it concerns.
void holds_to_the_contract(const std::vector<json>& lines, std::set<std::string>& types_seen)
{
    for (const json& line : lines) {
        ASSERT_TRUE(line.is_object());
        const std::string type = line.at("type");
        types_seen.insert(type);
        ASSERT_TRUE(line.contains("port")) << line;
        ASSERT_TRUE(line.contains("command")) << line;
        EXPECT_TRUE(line["port"].is_string() || (type == "error" && line["port"].is_null())) << line;
        if (type == "progress") {
            EXPECT_TRUE(line.at("phase").is_string()) << line;
            EXPECT_TRUE(line.at("done").is_number_unsigned()) << line;
            EXPECT_TRUE(line.at("total").is_number_unsigned() || line["total"].is_null()) << line;
            EXPECT_TRUE(line.at("elapsed").is_number() && line["elapsed"] >= 0) << line;
            for (const char* key : {"rate", "left"})
                EXPECT_TRUE(line.at(key).is_number() || line[key].is_null()) << line;
        } else if (type == "result") {
            EXPECT_EQ(line.at("ok"), true) << line;
        } else if (type == "error") {
            EXPECT_EQ(line.at("ok"), false) << line;
            EXPECT_TRUE(line.at("error").is_string()) << line;
            EXPECT_TRUE(line.at("status").is_number_unsigned()) << line;
        } else if (type == "port") {
            EXPECT_EQ(line["command"], "ports");
            for (const char* key : {"description", "manufacturer", "serial_number"})
                EXPECT_TRUE(line.at(key).is_string()) << line;
            EXPECT_TRUE(line.at("usb_id").is_string() || line["usb_id"].is_null()) << line;
            EXPECT_TRUE(line.at("simulated").is_boolean()) << line;
        } else {
            ADD_FAILURE() << "a line of no known type: " << line;
        }
    }
}

TEST(Json, EveryLineOfEveryKindHoldsToTheContract)
{
    vx7ksim::Options options = quiet();
    options.register_port = true;  // listed by ports
    vx7ksim::Simulator sim(options);
    const QTemporaryDir dir;
    const std::string log = dir.filePath(QStringLiteral("log")).toStdString();
    std::set<std::string> types;
    const std::vector<std::vector<std::string>> runs{
        {"--json", "ports"},
        {"--json", "-p", "@", "identify"},
        {"--json", "-p", "@", "log", "-o", log},
        {"--json", "-p", "@", "-p", "/dev/vx7k-no-such-port", "strings", "1"},
        {"--json", "-p", "@", "identfy"},
        {"--json", "-p", "@", "set-address", "-5"},
    };
    for (const std::vector<std::string>& args : runs) {
        const Finished run = vx7k(args, sim.port_path());
        holds_to_the_contract(json_lines(run.out), types);
        EXPECT_EQ(run.err, "") << "nothing but JSON, and all of it on standard output";
    }
    EXPECT_EQ(types, (std::set<std::string>{"error", "port", "progress", "result"}));

    const Finished usage = vx7k({"--json", "-p", "@", "identfy"}, sim.port_path());
    EXPECT_EQ(usage.status, 2);
    const json error = json_lines(usage.out).at(0);
    EXPECT_EQ(error["error"], "unknown command 'identfy'; did you mean 'identify'?");
    EXPECT_EQ(error["status"], 2);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
