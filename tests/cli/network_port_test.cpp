// SPDX-License-Identifier: Apache-2.0
// vx7k on a pack behind a real serial device server: Debian's ser2net on
// 127.0.0.1 in front of the simulated console's pseudo-terminal, in RFC 2217
// mode and raw. What vx7k reads through it is what it reads on the local
// port, byte for byte; what goes wrong on the way (the server gone mid-update,
// nobody listening, a server that never answers) is told as for a local port,
// with the host and port named.
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testsupport/ser2net.hpp"
#include "vx7k_process.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using namespace vx7ktest;
using testsupport::Ser2net;

constexpr int EXIT_PORT = 3;
constexpr int PAGES = 200;

std::string pages_text(int count)
{
    std::string pages;
    for (int i = 0; i < count; ++i)
        pages += "PAGE " + std::to_string(i) + " " + std::string(64, 'A' + i % 26) + "\n";
    return pages;
}

// A console that reports its erase's total, so that an update waits for no
// settling, and erases at once.
vx7ksim::Options fast_console()
{
    vx7ksim::Options options = quiet();
    options.report_erase_total = true;
    options.erase_time = std::chrono::milliseconds(10);
    return options;
}

// A listening socket that takes connections and never says a word: the
// kernel completes each connection from its backlog.
class DeafServer {
public:
    DeafServer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "no listening socket";
        port_ = ntohs(address.sin_port);
    }
    ~DeafServer() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

class NetworkPort : public testing::TestWithParam<Ser2net::Mode> {
protected:
    void SetUp() override
    {
        if (!Ser2net::installed())
            GTEST_SKIP() << "ser2net is not installed (scripts/setup installs it)";
    }

    std::string scheme() const { return GetParam() == Ser2net::Mode::Rfc2217 ? "rfc2217://" : "socket://"; }

    std::string write(const std::string& name, const std::string& content) const
    {
        const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }

    QTemporaryDir dir_;
};

// The records of the test program's own service history.
std::vector<json> records()
{
    const Finished history = vx7k({"--json", "history"});
    EXPECT_EQ(history.status, 0) << history.err;
    return json_lines(history.out);
}

// The last record of `operation` on `port`; null when there is none.
json last_record(const std::string& operation, const std::string& port)
{
    json found;
    for (const json& row : records()) {
        if (row["operation"] == operation && row["port"] == port && (found.is_null() || row["id"] > found["id"]))
            found = row;
    }
    return found;
}

TEST_P(NetworkPort, ReadsAndWritesWhatTheLocalPortDoes)
{
    vx7ksim::Simulator sim(fast_console());
    Ser2net server(sim.port_path(), GetParam());
    const std::string pages = write("pages", pages_text(PAGES));
    struct Result {
        Finished identify, flash, log, lverb;
        std::vector<std::string> pages;
    };
    const auto run_on = [&](const std::string& port, const std::string& tag) {
        Result result;
        result.identify = vx7k({"--no-history", "-p", port, "identify"});
        result.flash = vx7k({"-p", port, "-q", "flash", pages});
        result.pages = sim.pages();
        result.log = vx7k({"--no-history", "-p", port, "log", "-o", path(tag + ".log")});
        result.lverb = vx7k({"--no-history", "-p", port, "lverb"});
        return result;
    };
    const Result local = run_on(sim.port_path(), "local");
    const Result remote = run_on(server.url(), "remote");
    for (const Finished* run : {&remote.identify, &remote.flash, &remote.log, &remote.lverb})
        EXPECT_EQ(run->status, 0) << run->err << server.output();

    EXPECT_EQ(remote.identify.out, local.identify.out);
    EXPECT_NE(remote.identify.out.find("serial_number: VX7K200A0001\n"), std::string::npos);
    ASSERT_EQ(remote.pages.size(), static_cast<std::size_t>(PAGES));
    EXPECT_EQ(remote.pages, local.pages);
    EXPECT_EQ(file_bytes(path("remote.log")), file_bytes(path("local.log")));
    EXPECT_EQ(file_bytes(path("remote.log")), ring_order(sim, 5));
    EXPECT_EQ(remote.lverb.out, local.lverb.out);
    EXPECT_EQ(remote.lverb.out, sim.lverb_line());

    // The history names the server's host and port as the port.
    const json record = last_record("flash", server.url());
    ASSERT_FALSE(record.is_null());
    EXPECT_EQ(record["outcome"], "ok");
    EXPECT_EQ(record["pages"], PAGES);
    EXPECT_EQ(record["pages_confirmed"], PAGES);
    EXPECT_EQ(record["serial_number"], "VX7K200A0001");
}

TEST_P(NetworkPort, ServerStoppedMidUpdateIsToldWithThePacksState)
{
    // Slow enough to be cut off well inside the update.
    vx7ksim::Options options = fast_console();
    options.latency = std::chrono::milliseconds(5);
    vx7ksim::Simulator sim(options);
    Ser2net server(sim.port_path(), GetParam());
    const std::string pages = write("pages", pages_text(PAGES));
    const Finished run = vx7k({"-p", server.url(), "-q", "flash", pages}, {}, {}, [&](QProcess&) {
        QTRY_VERIFY_WITH_TIMEOUT(sim.pages().size() >= 20, 20000);
        server.kill();
    });
    EXPECT_EQ(run.status, 1) << run.err;
    const std::size_t written = sim.pages().size();
    ASSERT_LT(written, static_cast<std::size_t>(PAGES));
    EXPECT_TRUE(run.err.starts_with(server.url() + ": the flash was erased and the update stopped at page ")) << run.err;
    EXPECT_NE(run.err.find(server.url() + ": device disconnected: the line went away at page "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(" of 200"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("The pack has no working firmware until an update completes"), std::string::npos)
        << run.err;

    const json record = last_record("flash", server.url());
    ASSERT_FALSE(record.is_null());
    EXPECT_EQ(record["outcome"], "failed");
    EXPECT_LE(record["pages_confirmed"].get<std::size_t>(), written);
}

TEST_P(NetworkPort, PortThatNobodyListensOnIsNamed)
{
    const int port = testsupport::free_tcp_port();
    const std::string url = scheme() + "127.0.0.1:" + std::to_string(port);
    const Finished run = vx7k({"-p", url, "identify"});
    EXPECT_EQ(run.status, EXIT_PORT);
    EXPECT_TRUE(run.err.starts_with(url + ": cannot open port " + url + ": nothing listens at 127.0.0.1 port " +
                                    std::to_string(port) + " (Connection refused)"))
        << run.err;
}

// RFC 2217 waits for the server's answers before the line is handed out; a
// raw line is the pack's at once, and its silence is the pack's.
TEST_P(NetworkPort, ServerThatNeverAnswersEndsWithinItsDeadline)
{
    DeafServer deaf;
    const std::string url = scheme() + "127.0.0.1:" + std::to_string(deaf.port());
    const Finished run = vx7k({"--timeout", "0.3", "-p", url, "identify"});
    if (GetParam() == Ser2net::Mode::Rfc2217) {
        EXPECT_EQ(run.status, EXIT_PORT);
        EXPECT_TRUE(run.err.starts_with(url + ": cannot open port " + url + ": 127.0.0.1 port " +
                                        std::to_string(deaf.port()) +
                                        " did not answer the Telnet negotiation within 1 s"))
            << run.err;
    } else {
        vx7ksim::Options options = quiet();
        options.silent = {{"*", -1}};
        vx7ksim::Simulator silent(options);
        const Finished local = vx7k({"--timeout", "0.3", "-p", silent.port_path(), "identify"});
        EXPECT_EQ(run.status, local.status);
        std::string expected = local.err;
        for (std::size_t at; (at = expected.find(silent.port_path())) != std::string::npos;)
            expected.replace(at, silent.port_path().size(), url);
        EXPECT_EQ(run.err, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Ser2net, NetworkPort, testing::Values(Ser2net::Mode::Rfc2217, Ser2net::Mode::Raw),
                         [](const auto& info) { return info.param == Ser2net::Mode::Rfc2217 ? "Rfc2217" : "Raw"; });

TEST(NetworkPortName, WithAUserOrPasswordOrNoPortIsRefusedBeforeAnyConnection)
{
    const struct {
        std::string url;
        std::string reason;
    } rows[] = {
        {"rfc2217://tech:secret@127.0.0.1:4000", "a user or password in a port's name is not taken"},
        {"socket://tech@127.0.0.1:4000", "a user or password in a port's name is not taken"},
        {"rfc2217://127.0.0.1", "no port number"},
        {"socket://127.0.0.1:0", "the port must be a number from 1 to 65535"},
        {"socket://127.0.0.1:65536", "the port must be a number from 1 to 65535"},
        {"rfc2217://:4000", "no host"},
        {"rfc2217://127.0.0.1:4000/?logging=debug", "nothing may follow the port number"},
        {"socket://::1:4000", "an IPv6 address goes in brackets"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        const Finished run = vx7k({"-p", row.url, "identify"});
        EXPECT_EQ(run.status, EXIT_PORT);
        EXPECT_TRUE(run.err.starts_with(row.url + ": cannot open port " + row.url + ": " + row.reason)) << run.err;
    }
    // Nothing of a refused name reaches the history.
    for (const json& row : records())
        EXPECT_EQ(row["port"].get<std::string>().find('@'), std::string::npos) << row;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
