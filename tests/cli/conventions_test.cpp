// vx7k as a shell user meets it: mistyped words named with a suggestion, the
// port from the environment, quiet and plain terminals, and every line of
// --json output held to one contract.
#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
        Mistake{"WordTooMany", {"-p", "COM3", "identify", "now"}, "unexpected argument 'now' for identify"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs vx7k with `env` added to the environment and standard error on a
// terminal of its own; returns what that terminal showed.
std::string on_a_terminal(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    ::grantpt(master);
    ::unlockpt(master);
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

TEST(Terminal, ProgressUsesEscapeCodesOnlyWhereTheTerminalHasThem)
{
    vx7ksim::Options options = quiet();
    options.latency = std::chrono::milliseconds(5);  // long enough for the bar to be drawn
    vx7ksim::Simulator sim(options);
    const std::vector<std::string> args{"-p", sim.port_path(), "log", "-o", "/dev/null"};

    const std::string fancy = on_a_terminal(args, {"TERM=xterm"});
    EXPECT_NE(fancy.find("log [####################] 32/32"), std::string::npos) << fancy;
    EXPECT_NE(fancy.find("\x1b[K"), std::string::npos);

    const std::string dumb = on_a_terminal(args, {"TERM=dumb"});
    EXPECT_NE(dumb.find("log [####################] 32/32"), std::string::npos) << dumb;
    EXPECT_EQ(dumb.find('\x1b'), std::string::npos) << dumb;

    const std::string quiet_run = on_a_terminal({"-q", "-p", sim.port_path(), "log", "-o", "/dev/null"}, {"TERM=xterm"});
    EXPECT_EQ(quiet_run.find("log ["), std::string::npos) << quiet_run;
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
