// SPDX-License-Identifier: Apache-2.0
// What vx7k says of a port that cannot be had: missing, no serial port at
// all, held by another program, or not for this user. Each message names
// the port and the reason, and the run ends with status 3. And of a port on
// which nothing answers, or something answers that is not what was asked.
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cellgate/serial_port.hpp"
#include "vx7k_process.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using namespace vx7ktest;

constexpr int EXIT_PORT = 3;

// Standard error is "<port>: cannot open port <port>: <reason>...".
std::string port_error(const std::string& port, const std::string& reason)
{
    return port + ": cannot open port " + port + ": " + reason;
}

TEST(PortErrors, PathThatIsNoSerialPortIsNamedForWhatItIs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string file = folder + "/image.pages";
    std::ofstream(file) << ":10000000AABB\n";
    const struct {
        std::string port;
        std::string reason;
    } rows[] = {
        {folder + "/no-such-port", "no such port ("},
        {file, "it is a regular file, not a serial port"},
        {folder, "it is a folder, not a serial port"},
        {"/dev/null", "it is a device but not a serial port ("},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.port);
        const Finished run = vx7k({"-p", row.port, "identify"});
        EXPECT_EQ(run.status, EXIT_PORT);
        EXPECT_TRUE(run.err.starts_with(port_error(row.port, row.reason))) << run.err;
        EXPECT_EQ(run.err.find("line settings"), std::string::npos) << run.err;
    }
}

// A port that is not there is told with the ports that are, and where to
// learn more of them.
TEST(PortErrors, MissingPortListsThePortsThatAreThere)
{
    vx7ksim::Options listed = quiet();
    listed.register_port = true;
    vx7ksim::Simulator sim(listed);
    const Finished run = vx7k({"-p", "/dev/vx7k-no-such-port", "identify"});
    EXPECT_EQ(run.status, EXIT_PORT);
    EXPECT_TRUE(run.err.starts_with(port_error("/dev/vx7k-no-such-port", "no such port ("))) << run.err;
    EXPECT_NE(run.err.find(". The ports there are "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(sim.registered_link()), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with(" (vx7k ports -v tells more of each)\n")) << run.err;

    // Each of several, looked up on its own port's thread.
    const Finished several = vx7k({"-p", "/dev/vx7k-no-such-port", "-p", "/dev/vx7k-no-port-either", "identify"});
    EXPECT_EQ(several.status, EXIT_PORT);
    for (const std::string port : {"/dev/vx7k-no-such-port", "/dev/vx7k-no-port-either"})
        EXPECT_NE(several.err.find(port_error(port, "no such port (")), std::string::npos) << several.err;
    std::size_t lists = 0;
    for (std::size_t at = several.err.find(sim.registered_link()); at != std::string::npos;
         at = several.err.find(sim.registered_link(), at + 1))
        ++lists;
    EXPECT_EQ(lists, 2u) << several.err;
}

// A port's name may hold any bytes; it reaches the terminal escaped, in its
// errors, its trace and beside its results.
TEST(PortErrors, PortNameWithControlBytesIsShownEscaped)
{
    const Finished missing = vx7k({"-p", "/dev/x\x1b[2J", "identify"});
    EXPECT_EQ(missing.status, EXIT_PORT);
    EXPECT_TRUE(missing.err.starts_with(port_error("/dev/x\\x1b[2J", "no such port ("))) << missing.err;
    EXPECT_EQ(missing.err.find('\x1b'), std::string::npos) << missing.err;

    vx7ksim::Simulator first(quiet());
    vx7ksim::Simulator second(quiet());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string link = dir.path().toStdString() + "/x\x1b[2J";
    ASSERT_EQ(::symlink(first.port_path().c_str(), link.c_str()), 0);
    const Finished run =
        vx7k({"--no-history", "--trace", "-p", link, "-p", second.port_path(), "strings", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("x\\x1b[2J: string 1: "), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("x\\x1b[2J > b'R276\\r'"), std::string::npos) << run.err;
    EXPECT_EQ((run.out + run.err).find('\x1b'), std::string::npos) << run.out << run.err;
}

TEST(PortErrors, PortThatAnotherProgramHoldsIsInUse)
{
    vx7ksim::Simulator sim(quiet());
    const auto held = cellgate::init_serial(sim.port_path());
    const Finished run = vx7k({"-p", "@", "identify"}, sim.port_path());
    EXPECT_EQ(run.status, EXIT_PORT);
    EXPECT_TRUE(run.err.starts_with(port_error(sim.port_path(), "in use by another program ("))) << run.err;
    // Its lock file names the holder: this program.
    EXPECT_NE(run.err.find(", PID " + std::to_string(::getpid()) + ")"), std::string::npos) << run.err;
    EXPECT_TRUE(sim.commands().empty()) << "the pack was asked something";
}

// Root may open any device, so as root vx7k runs as the user nobody.
TEST(PortErrors, DeviceTheUserMayNotOpenSaysWhatToDo)
{
    vx7ksim::Simulator sim(quiet());
    ASSERT_EQ(::chmod(sim.port_path().c_str(), 0), 0);
    QProcess process;
    constexpr int cannot_drop = 77;
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr)
            GTEST_SKIP() << "no user nobody to run vx7k as";
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        process.setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(cannot_drop);
        });
    }
    process.start(QStringLiteral(VX7K_PROGRAM), {"-p", QString::fromStdString(sim.port_path()), "identify"});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        GTEST_SKIP() << "vx7k could not run as nobody here: " << process.errorString().toStdString();
    if (process.exitCode() == cannot_drop)
        GTEST_SKIP() << "this machine does not let a test become the user nobody";
    const std::string err = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), EXIT_PORT) << err;
    EXPECT_TRUE(err.starts_with(port_error(sim.port_path(), "no permission to use it ("))) << err;
    EXPECT_NE(err.find(" to the dialout group (sudo usermod -aG dialout "), std::string::npos) << err;
    EXPECT_TRUE(sim.commands().empty()) << "the pack was asked something";
}


// Runs vx7k as the user nobody when the test runs as root, and as itself
// otherwise; nothing when it cannot become nobody (the reason in `skip`).
Finished vx7k_as_nobody(const std::vector<std::string>& args, std::string& skip)
{
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
        skip = "no user nobody to run vx7k as";
        return {};
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    constexpr int cannot_drop = 77;
    Finished run = vx7k(args, {}, {}, {}, [uid, gid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(cannot_drop);
    });
    if (run.status == cannot_drop)
        skip = "this machine does not let a test become the user nobody";
    return run;
}

// One device, one owner: every name that leads to a port in use meets the
// same lock, for root (whom the exclusive open does not stop) as for an
// ordinary user.
TEST(PortErrors, EveryNameOfAPortInUseIsRefused)
{
    vx7ksim::Simulator sim(quiet());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);  // for nobody to follow the link
    ASSERT_EQ(::chmod(sim.port_path().c_str(), 0666), 0);
    const std::string link = dir.path().toStdString() + "/link";
    ASSERT_EQ(::symlink(sim.port_path().c_str(), link.c_str()), 0);
    const std::string pts = sim.port_path().substr(std::string("/dev/pts/").size());
    const auto held = cellgate::init_serial(sim.port_path());
    const std::vector<std::string> names{sim.port_path(), link, "/dev/./pts/" + pts, "/dev/pts/../pts/" + pts};
    for (const bool as_root : {true, false}) {
        if (as_root && ::geteuid() != 0)
            continue;
        for (const std::string& name : names) {
            SCOPED_TRACE((as_root ? "root, " : "an ordinary user, ") + name);
            const std::vector<std::string> args{"--no-history", "-p", name, "identify"};
            std::string skip;
            const Finished run = as_root || ::geteuid() != 0 ? vx7k(args) : vx7k_as_nobody(args, skip);
            if (!skip.empty()) {
                std::cout << "[  SKIPPED ] as an ordinary user: " << skip << "\n";
                break;
            }
            EXPECT_EQ(run.status, EXIT_PORT) << run.err;
            EXPECT_TRUE(run.err.starts_with(port_error(name, "in use by another program ("))) << run.err;
        }
    }
    EXPECT_TRUE(sim.commands().empty()) << "the pack was asked something";
}

// Qt's lock file is named after the device's path; one longer than a file
// name may be is said as such, not taken for a port in use.
TEST(PortErrors, PortWhoseLockFileNameIsTooLongSaysSo)
{
    vx7ksim::Simulator sim(quiet());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/" + std::string(200, 'a') + "/" + std::string(60, 'b');
    ASSERT_EQ(::mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    struct stat pty {};
    ASSERT_EQ(::stat(sim.port_path().c_str(), &pty), 0);
    const std::string node = folder + "/tty";
    if (::mknod(node.c_str(), S_IFCHR | 0600, pty.st_rdev) != 0)
        GTEST_SKIP() << "no device node can be made here (" << std::strerror(errno) << ")";
    const Finished run = vx7k({"--no-history", "-p", node, "identify"});
    EXPECT_EQ(run.status, EXIT_PORT);
    EXPECT_TRUE(run.err.starts_with(port_error(node, "the name of its lock file would be "))) << run.err;
    EXPECT_NE(run.err.find(" bytes, longer than the 255 the system allows"), std::string::npos) << run.err;
    EXPECT_TRUE(sim.commands().empty()) << "the pack was asked something";
}

// A port on which nothing ever answers: a pseudo-terminal whose other side
// is held open and never read, as a switched-off pack's cable is.
class DeadLine {
public:
    DeadLine() : master_(::posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            ADD_FAILURE() << "no pseudo-terminal";
    }
    ~DeadLine() { ::close(master_); }
    DeadLine(const DeadLine&) = delete;
    DeadLine& operator=(const DeadLine&) = delete;

    std::string path() const { return ::ptsname(master_); }

private:
    int master_;
};

// The commonest first mistake: the wrong port, or a pack switched off. The
// message says so in a technician's words, with and without the history's
// first identification, and does not blame the history.
TEST(SilentPort, SaysNothingCameBackAndWhatToCheck)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string pages = dir.path().toStdString() + "/image.pages";
    std::ofstream(pages) << "0100 AAFF\n";
    DeadLine line;
    const std::string port = line.path();
    const std::string told = port + ": no answer from the pack on " + port + " in ";
    const std::string what_to_check =
        " s: check that the pack is powered and its cable is on this port (vx7k ports -v lists the ports)\n";
    for (const std::vector<std::string>& command : {std::vector<std::string>{"identify"},
                                                    std::vector<std::string>{"flash", pages},
                                                    std::vector<std::string>{"--no-history", "flash", pages}}) {
        std::vector<std::string> args{"--timeout", "0.2", "-p", port};
        args.insert(args.end(), command.begin(), command.end());
        SCOPED_TRACE(args.back());
        const Finished run = vx7k(args);
        EXPECT_EQ(run.status, 1);
        ASSERT_TRUE(run.err.starts_with(told) && run.err.ends_with(what_to_check)) << run.err;
        // The time it really waited: every read it gave the pack, not one timeout.
        const double waited = std::stod(run.err.substr(told.size()));
        EXPECT_GE(waited, 0.2) << run.err;
        if (command.front() == "identify") {
            EXPECT_GT(waited, 0.2) << "an identification asks more than once: " << run.err;
        }
    }
}

// An answer that is not the one asked for keeps its function's message and
// shows what the pack did say; one that stops answering later says so.
TEST(SilentPort, WrongAnswerShowsThePacksWords)
{
    vx7ksim::Options answering = quiet();
    answering.wrong_length = {{"R5", -1}};
    vx7ksim::Simulator wrong(answering);
    const Finished mismatch = vx7k({"-p", "@", "bootloader"}, wrong.port_path());
    EXPECT_EQ(mismatch.status, 1);
    EXPECT_EQ(mismatch.err, wrong.port_path() + ": bootloader_version - no match found: the pack answered "
                                                "'005 = 201\\r11 chars answered\\rReady.' to R5\n");

    vx7ksim::Options refusing = quiet();
    refusing.silent = {{"COUNTER, INIT SOC", -1}};
    vx7ksim::Simulator later(refusing);
    const Finished silent = vx7k({"--timeout", "0.2", "-p", "@", "init-soc"}, later.port_path());
    EXPECT_EQ(silent.status, 1);
    EXPECT_EQ(silent.err,
              later.port_path() + ": init_soc - no match found: no answer to COUNTER, INIT SOC within 0.2 s\n");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
