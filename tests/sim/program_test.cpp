#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frame/interface_selection.hpp"
#include "raw_client.hpp"

extern char** environ;

namespace {

using simtest::RawClient;
using simtest::standard;

// The program as a demo script runs it: in the background, its port path read
// from the first line of its output, stopped with a signal.
class Program {
public:
    explicit Program(std::vector<std::string> args)
    {
        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        args.insert(args.begin(), VX7K_SIM_PATH);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, VX7K_SIM_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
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
    }

    // Reads standard output until `until` appears or the program closes it.
    std::string read_output(const std::string& until = {})
    {
        char buffer[256];
        for (;;) {
            if (!until.empty() && output_.find(until) != std::string::npos)
                return output_;
            pollfd fd{out_, POLLIN, 0};
            if (::poll(&fd, 1, 5000) <= 0)
                return output_;
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0)
                return output_;
            output_.append(buffer, static_cast<std::size_t>(n));
        }
    }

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
    std::string output_;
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

// A fault count too large to hold is a usage error like any other value out
// of range, not a crash.
TEST(Vx7kSimProgram, RefusesAFaultCountOutOfRangeAsAUsageError)
{
    for (const char* option : {"--silent", "--wrong-length"}) {
        Program program({"--no-register", option, "R209:99999999999"});
        EXPECT_EQ(program.read_output(), "") << option;
        EXPECT_EQ(program.wait(), 105) << option << ": the status of a value out of range";
    }
}

}  // namespace
