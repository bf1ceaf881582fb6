// SPDX-License-Identifier: Apache-2.0
// init_serial on a bare pseudo-terminal whose other end the test drives byte
// by byte: the receive buffer, the silence timeout, the read cap, the line
// settings, a hang-up, and ports that cannot be had: missing, held by another
// program, not for this user, or no serial port at all.
#include "cellgate/serial_port.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "line_settings.hpp"
#include "tellwire/errors.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A pseudo-terminal in raw mode. The test holds both ends: the master, which
// plays the console, and a slave descriptor, which keeps the line up between
// openings and shows the settings a port gave it.
class Pty {
public:
    Pty()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        path_ = ::ptsname(master_);
        slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
        termios raw{};
        ::tcgetattr(slave_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave_, TCSANOW, &raw);
    }
    ~Pty()
    {
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& path() const { return path_; }

    void send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = ::write(master_, bytes.data(), bytes.size());
            if (n <= 0)
                throw std::runtime_error("pty write failed");
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Takes bytes from the port's side until `count` have come, or until
    // nothing more has come for five seconds.
    std::string receive(std::size_t count)
    {
        std::string got;
        char buffer[4096];
        while (got.size() < count) {
            pollfd ready{master_, POLLIN, 0};
            if (::poll(&ready, 1, 5000) <= 0)
                break;
            const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    termios settings() const
    {
        termios t{};
        ::tcgetattr(slave_, &t);
        return t;
    }

    // What a pulled cable looks like from the port's side.
    void hang_up()
    {
        ::close(master_);
        ::close(slave_);
        master_ = slave_ = -1;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

class SerialPort : public ::testing::Test {
protected:
    cellgate_test::LineSettings restore;
    Pty pty;
};

TEST_F(SerialPort, ReadEndsAtItsTerminatorAndKeepsTheRestForTheNextRead)
{
    config::TIMEOUT = 5;
    auto port = cellgate::init_serial(pty.path());
    pty.send("209 = 17\r9 chars answered\rReady.\rWAIT\rtail\n");
    const auto start = Clock::now();
    EXPECT_EQ(port->read_until("Ready.\r"), "209 = 17\r9 chars answered\rReady.\r");
    EXPECT_EQ(port->read_until("\r"), "WAIT\r");
    EXPECT_EQ(port->read_line(), "tail\n");
    EXPECT_LT(seconds_since(start), 1.0) << "a read waited although its terminator had come";
}

TEST_F(SerialPort, SilenceEndsAReadWithWhatArrived)
{
    config::TIMEOUT = 0.2;
    auto port = cellgate::init_serial(pty.path());
    pty.send("209 = ");
    auto start = Clock::now();
    EXPECT_EQ(port->read_until("\r"), "209 = ");
    EXPECT_GE(seconds_since(start), 0.19);
    EXPECT_LT(seconds_since(start), 1.0);

    start = Clock::now();
    EXPECT_EQ(port->read_until("\r"), "");
    EXPECT_GE(seconds_since(start), 0.19);

    // Bytes that come after a read gave up begin the next one.
    pty.send("17\r");
    EXPECT_EQ(port->read_until("\r"), "17\r");
}

// A slow line is no silent line: each byte starts the silence anew. But a
// line that never falls silent and never ends its answer must not hold a
// read forever.
TEST_F(SerialPort, TrickleKeepsAReadAliveAndAnEndlessOneEndsAfterTenTimeouts)
{
    config::TIMEOUT = 0.2;
    auto port = cellgate::init_serial(pty.path());
    std::atomic<bool> talking{true};
    std::thread console([&] {
        for (const char c : std::string_view("209 = 17\r")) {
            pty.send(std::string_view(&c, 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        while (talking) {
            pty.send("TRACE U=53.12V\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    EXPECT_EQ(port->read_until("\r"), "209 = 17\r");

    EXPECT_EQ(port->cut_short(), "");

    // It ends as a timeout ends, with what arrived, and says why.
    const auto start = Clock::now();
    const std::string arrived = port->read_until("Ready.\r");
    EXPECT_GE(seconds_since(start), 1.9);
    EXPECT_LT(seconds_since(start), 5.0);
    EXPECT_TRUE(arrived.starts_with("TRACE U=53.12V\n")) << arrived;
    EXPECT_FALSE(arrived.ends_with("Ready.\r"));
    EXPECT_EQ(port->cut_short().rfind(pty.path() + ": the line kept talking: no answer ended within 2 s, though " +
                                          std::to_string(arrived.size()) + " bytes arrived",
                                      0),
              0u)
        << port->cut_short();
    talking = false;
    console.join();
    // The next read is a read of its own again.
    pty.send("17\r");
    EXPECT_TRUE(port->read_until("\r").ends_with("17\r"));
    EXPECT_EQ(port->cut_short(), "");
}

TEST_F(SerialPort, InputFromBeforeTheOpeningIsDiscarded)
{
    config::TIMEOUT = 5;
    pty.send("stale answer\rReady.\r");
    auto port = cellgate::init_serial(pty.path());
    pty.send("fresh\r");
    EXPECT_EQ(port->read_until("\r"), "fresh\r");
}

TEST_F(SerialPort, OneReadReturnsAtMostOneMebibyte)
{
    config::TIMEOUT = 5;
    auto port = cellgate::init_serial(pty.path());
    constexpr std::size_t cap = std::size_t{1} << 20;
    std::thread babbler([&] { pty.send(std::string(cap + 100, 'x') + "\r"); });
    const std::string first = port->read_until("\r");
    const std::string rest = port->read_until("\r");
    babbler.join();
    EXPECT_EQ(first.size(), cap);
    EXPECT_EQ(first.find_first_not_of('x'), std::string::npos);
    EXPECT_EQ(rest, std::string(100, 'x') + "\r");
}

TEST_F(SerialPort, HangUpIsReportedAtOnceWithThePortsName)
{
    config::TIMEOUT = 5;
    auto port = cellgate::init_serial(pty.path());
    pty.hang_up();
    const auto start = Clock::now();
    try {
        port->read_until("Ready.\r");
        ADD_FAILURE() << "a read on a dropped line returned";
    } catch (const tellwire::PortError& e) {
        EXPECT_EQ(e.what(), pty.path() + ": device disconnected");
    }
    EXPECT_LT(seconds_since(start), 1.0);
    EXPECT_THROW(port->write("R209\r"), tellwire::PortError);
}

// Qt queues what is written; a port that returned before draining its queue
// would leave a command unsent until some later wait.
TEST_F(SerialPort, WriteHandsEveryByteToTheLineBeforeItReturns)
{
    auto port = cellgate::init_serial(pty.path());
    const std::string page = "FLASH->WRITE_PAGE " + std::string(20000, 'A') + "\r";
    std::string got;
    std::thread console([&] { got = pty.receive(page.size()); });
    port->write(page);
    console.join();
    EXPECT_EQ(got, page);
}

TEST_F(SerialPort, OpensWithTheLineSettingsReadAtEveryOpening)
{
    // A pseudo-terminal keeps the speed and the stop bits it is given but
    // always reads as eight data bits without parity, so only the first two
    // can be seen here.
    config::BAUD_RATE = 9600;
    config::STOP_BITS = config::StopBits::Two;
    {
        auto port = cellgate::init_serial(pty.path());
        const termios t = pty.settings();
        EXPECT_EQ(::cfgetispeed(&t), B9600);
        EXPECT_EQ(::cfgetospeed(&t), B9600);
        EXPECT_TRUE(t.c_cflag & CSTOPB);
        EXPECT_FALSE(t.c_cflag & CRTSCTS);
        EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
    }
    config::BAUD_RATE = 115200;
    config::STOP_BITS = config::StopBits::One;
    auto port = cellgate::init_serial(pty.path());
    const termios t = pty.settings();
    EXPECT_EQ(::cfgetospeed(&t), B115200);
    EXPECT_FALSE(t.c_cflag & CSTOPB);

    port->close();
    config::BYTE_SIZE = 9;
    EXPECT_THROW(cellgate::init_serial(pty.path()), tellwire::PortError);
}

TEST_F(SerialPort, ClosedPortRefusesEverythingButAnotherClose)
{
    auto port = cellgate::init_serial(pty.path());
    port->close();
    port->close();
    EXPECT_THROW(port->write("EXIT\r"), tellwire::PortError);
    EXPECT_THROW(port->read_until("\r"), tellwire::PortError);
    // Closing gave the port back: it opens again.
    EXPECT_NO_THROW(cellgate::init_serial(pty.path()));
}

TEST_F(SerialPort, SecondOpeningOfOnePortFailsAndSaysItIsInUse)
{
    auto first = cellgate::init_serial(pty.path());
    try {
        cellgate::init_serial(pty.path());
        ADD_FAILURE() << "opened twice";
    } catch (const tellwire::PortError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(pty.path()), std::string::npos) << message;
        EXPECT_NE(message.find("in use"), std::string::npos) << message;
    }
}

// Each message names the port and the reason; none of them blames the line
// settings, which a file or a folder never got.
TEST(SerialPortOpening, FailureNamesThePortAndTheReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string file = folder + "/image.pages";
    std::ofstream(file) << ":10000000AABB\n";
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string tty;
        std::string says;
    } rows[] = {
        {"/dev/vx7k-no-such-port", "cannot open port /dev/vx7k-no-such-port: no such port ("},
        {"", "cannot open a port without a name"},
        {file, "cannot open port " + file + ": it is a regular file, not a serial port"},
        {folder, "cannot open port " + folder + ": it is a folder, not a serial port"},
        {fifo, "cannot open port " + fifo + ": it is a named pipe, not a serial port"},
        {"/dev/null", "cannot open port /dev/null: it is a device but not a serial port ("},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tty);
        try {
            cellgate::init_serial(row.tty);
            ADD_FAILURE() << "opened " << row.tty;
        } catch (const tellwire::PortError& e) {
            const std::string message = e.what();
            EXPECT_TRUE(message.starts_with(row.says)) << message;
            EXPECT_EQ(message.find("line settings"), std::string::npos) << message;
        }
    }
}

TEST_F(SerialPort, PortThatAnotherProgramHoldsIsInUseUntilItLetsGo)
{
    QProcess holder;
    holder.start(QStringLiteral(PORT_OPENER), {QStringLiteral("--hold"), QString::fromStdString(pty.path())});
    ASSERT_TRUE(holder.waitForReadyRead(30000)) << "the holder did not answer";
    ASSERT_EQ(holder.readLine().trimmed().toStdString(), "opened");
    try {
        cellgate::init_serial(pty.path());
        ADD_FAILURE() << "opened a port another program holds";
    } catch (const tellwire::PortError& e) {
        const std::string message = e.what();
        EXPECT_TRUE(message.starts_with("cannot open port " + pty.path() + ": in use by another program (")) << message;
        // Named as its lock file names it.
        EXPECT_TRUE(message.ends_with(", PID " + std::to_string(holder.processId()) + ")")) << message;
    }
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    EXPECT_NO_THROW(cellgate::init_serial(pty.path()));
}

// Root may open any device, so as root the port is opened by a helper process
// that has become the user nobody first.
TEST_F(SerialPort, DeviceTheUserMayNotOpenSaysSoAndWhatToDo)
{
    ASSERT_EQ(::chmod(pty.path().c_str(), 0), 0);
    std::string message;
    if (::geteuid() != 0) {
        try {
            cellgate::init_serial(pty.path());
            ADD_FAILURE() << "opened a device of mode 000";
        } catch (const tellwire::PortError& e) {
            message = e.what();
        }
    } else {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr)
            GTEST_SKIP() << "no user nobody to open the port as";
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        constexpr int cannot_drop = 77;
        QProcess opener;
        opener.setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(cannot_drop);
        });
        opener.start(QStringLiteral(PORT_OPENER), {QString::fromStdString(pty.path())});
        if (!opener.waitForFinished(30000) || opener.exitStatus() != QProcess::NormalExit)
            GTEST_SKIP() << "the helper could not run as nobody here: " << opener.errorString().toStdString();
        if (opener.exitCode() == cannot_drop)
            GTEST_SKIP() << "this machine does not let a test become the user nobody";
        ASSERT_EQ(opener.exitCode(), 0) << opener.readAllStandardError().toStdString();
        message = opener.readAllStandardOutput().trimmed().toStdString();
    }
    EXPECT_TRUE(message.starts_with("cannot open port " + pty.path() + ": no permission to use it (")) << message;
#ifdef __linux__
    EXPECT_NE(message.find(". To use it, add the user "), std::string::npos) << message;
    EXPECT_NE(message.find(" to the dialout group (sudo usermod -aG dialout "), std::string::npos) << message;
#endif
}

// Qt would warn on standard error about a port on a thread it did not start;
// the opening is refused instead (the test's main fails on any Qt warning).
TEST_F(SerialPort, ThreadQtDidNotStartIsRefusedWithoutAWarning)
{
    std::string refused;
    std::thread plain([&] {
        try {
            cellgate::init_serial(pty.path());
        } catch (const tellwire::PortError& e) {
            refused = e.what();
        }
    });
    plain.join();
    EXPECT_TRUE(refused.starts_with("cannot open port " + pty.path() + ": serial ports work only")) << refused;
}

}  // namespace
