// SPDX-License-Identifier: Apache-2.0
// vx7k against a PostgreSQL store that goes away in the middle of an update:
// a server frozen (SIGSTOP) or shut down. The update completes and the port
// is let go within the store's deadline; the run says that the history could
// not record the outcome and where it is kept; Ctrl-C ends the wait; and the
// next identification, once the store is back, finds the update complete
// instead of telling the technician to run it again.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "history_own_server.hpp"
#include "vx7k_process.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using namespace vx7ktest;
using historytest::OwnServer;
namespace fs = std::filesystem;

constexpr int EXIT_HISTORY = 4;

std::string many_pages(int count)
{
    std::string pages;
    for (int i = 0; i < count; ++i)
        pages += "PAGE " + std::to_string(i) + "\n";
    return pages;
}

vx7ksim::Options paced_update()
{
    vx7ksim::Options options = quiet();
    options.report_erase_total = true;
    options.erase_time = std::chrono::milliseconds(0);
    options.latency = std::chrono::milliseconds(10);
    return options;
}

// What happens to the store while the pages go in, and what the run says.
struct Outage {
    const char* name;
    std::function<void(const OwnServer&)> during;
    int status;
    std::string says;
};

void PrintTo(const Outage& o, std::ostream* out)
{
    *out << o.name;
}

class StoreOutage : public testing::TestWithParam<Outage> {
protected:
    void SetUp() override
    {
        if (!server.skip_reason.empty())
            GTEST_SKIP() << "no PostgreSQL server: " << server.skip_reason;
        std::ofstream(pages_path(), std::ios::binary) << many_pages(200);
    }

    std::string pages_path() const { return dir.filePath(QStringLiteral("pages")).toStdString(); }

    // vx7k flash on `sim`, started; returns once the pack has confirmed 20 pages.
    void start_update(QProcess& flash, const vx7ksim::Simulator& sim, const std::string& location) const
    {
        flash.start(QStringLiteral(VX7K_PROGRAM), {"--history-url", QString::fromStdString(location), "-q", "-p",
                                                   QString::fromStdString(sim.port_path()), "flash",
                                                   QString::fromStdString(pages_path())});
        ASSERT_TRUE(QTest::qWaitFor([&] { return sim.pages().size() >= 20 || flash.state() == QProcess::NotRunning; },
                                    20000));
        ASSERT_EQ(flash.state(), QProcess::Running) << flash.readAllStandardError().toStdString();
    }

    // Once the store is back: the next identification finds the update complete.
    void next_identification_finds_it_complete(const vx7ksim::Simulator& sim) const
    {
        const Finished next = vx7k({"--history-url", server.location(), "--json", "-p", "@", "identify"}, sim.port_path());
        ASSERT_EQ(next.status, 0) << next.err;
        EXPECT_FALSE(json_lines(next.out).at(0).contains("last_update")) << next.out;
        const Finished listed = vx7k({"--history-url", server.location(), "--json", "history"});
        const std::vector<json> records = json_lines(listed.out);
        ASSERT_EQ(records.size(), 2u) << listed.out;
        EXPECT_EQ(records[1]["operation"], "flash");
        EXPECT_EQ(records[1]["outcome"], "ok") << records[1];
        EXPECT_EQ(records[1]["pages_confirmed"], 200) << records[1];
    }

    OwnServer server;
    QTemporaryDir dir;
};

TEST_P(StoreOutage, TheUpdateCompletesAndItsOutcomeIsNotLost)
{
    const Outage& outage = GetParam();
    vx7ksim::Simulator sim(paced_update());
    QProcess flash;
    start_update(flash, sim, server.location());
    outage.during(server);
    // Bounded: the deadline is 5 s, and a hang would outlast this by far.
    ASSERT_TRUE(flash.waitForFinished(30000)) << "vx7k still waits for its store";
    const std::string err = flash.readAllStandardError().toStdString();
    EXPECT_EQ(flash.exitCode(), outage.status) << err;
    EXPECT_EQ(sim.pages().size(), 200u);
    EXPECT_NE(err.find(outage.says), std::string::npos) << err;
    EXPECT_EQ(err.find(": )"), std::string::npos) << err;
    // vx7k's own lines only: no warning of Qt's or libpq's in between.
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind(sim.port_path() + ": ", 0), 0u) << line;
    // The port was let go: another run opens it while the store is still away.
    EXPECT_EQ(vx7k({"--no-history", "-p", "@", "bootloader"}, sim.port_path()).status, 0);

    server.thaw();
    ASSERT_TRUE(server.resume());
    next_identification_finds_it_complete(sim);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreOutage,
    testing::Values(
        Outage{"FrozenServer", [](const OwnServer& s) { s.freeze(); }, EXIT_HISTORY,
               "the store did not answer within 5 s); it is kept in "},
        Outage{"ServerShutDown", [](const OwnServer& s) { EXPECT_TRUE(s.halt()); }, EXIT_HISTORY,
               "); it is kept in "},
        Outage{"ServerBackWithinTheRun",
               [](const OwnServer& s) {
                   EXPECT_TRUE(s.halt());
                   EXPECT_TRUE(s.resume());
               },
               0, ""}),
    [](const testing::TestParamInfo<Outage>& info) { return std::string(info.param.name); });

// The store opens beside the pack's first questions: with the server
// frozen, an identification sends every line and waits only to record them,
// while an address change sends nothing until the server answers again.
TEST_F(StoreOutage, AFrozenStoreHoldsBackOnlyWhatChangesThePack)
{
    const std::vector<std::string> identification{"EXIT", "R209", "R0", "R0", "R210", "R11"};
    vx7ksim::Simulator looked_at(quiet());
    vx7ksim::Simulator changed(quiet());
    const auto start = [this](QProcess& run, const vx7ksim::Simulator& sim, const QStringList& command) {
        run.start(QStringLiteral(VX7K_PROGRAM), QStringList{"--history-url", QString::fromStdString(server.location()),
                                                            "--json", "-p", QString::fromStdString(sim.port_path())} +
                                                    command);
        ASSERT_TRUE(run.waitForStarted(20000));
    };
    server.freeze();
    QProcess identify;
    QProcess set_address;
    start(identify, looked_at, {"identify"});
    start(set_address, changed, {"set-address", "42"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return looked_at.commands() == identification; }, 20000))
        << identify.readAllStandardError().toStdString();
    QTest::qWait(300);
    EXPECT_EQ(identify.state(), QProcess::Running);
    EXPECT_EQ(set_address.state(), QProcess::Running);
    EXPECT_TRUE(changed.commands().empty()) << changed.commands().front();

    server.thaw();
    ASSERT_TRUE(identify.waitForFinished(20000));
    ASSERT_TRUE(set_address.waitForFinished(20000));
    EXPECT_EQ(identify.exitCode(), 0) << identify.readAllStandardError().toStdString();
    EXPECT_EQ(set_address.exitCode(), 0) << set_address.readAllStandardError().toStdString();
    EXPECT_EQ(looked_at.commands(), identification);
    EXPECT_EQ(changed.unit_id(), 42);
    const json identified = json_lines(identify.readAllStandardOutput().toStdString()).at(0);
    EXPECT_EQ(identified["serial_number"], "VX7K200A0001") << identified;

    const Finished listed = vx7k({"--history-url", server.location(), "--json", "history"});
    const std::vector<json> records = json_lines(listed.out);
    ASSERT_EQ(records.size(), 2u) << listed.out;
    for (const json& record : records) {
        EXPECT_EQ(record["outcome"], "ok") << record;
        EXPECT_EQ(record["serial_number"], "VX7K200A0001") << record;
    }
    const auto row_of = [&records](const std::string& operation) {
        return *std::find_if(records.begin(), records.end(),
                             [&operation](const json& record) { return record["operation"] == operation; });
    };
    EXPECT_EQ(row_of("identify")["id"], identified["history_id"]);
    EXPECT_EQ(row_of("set-address")["address_after"], 42);
}

TEST_F(StoreOutage, CtrlCEndsTheWaitForAFrozenStore)
{
    vx7ksim::Simulator sim(paced_update());
    QProcess flash;
    // A deadline far beyond the test's patience: only the signal can end the wait.
    start_update(flash, sim, server.location("&connect_timeout=120"));
    server.freeze();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.pages().size() == 200 && sim.commands().back() == "RESET"; }, 20000));
    QTest::qWait(300);  // vx7k is now waiting for its outcome to be written
    ::kill(static_cast<pid_t>(flash.processId()), SIGINT);
    ASSERT_TRUE(flash.waitForFinished(20000)) << "Ctrl-C did not end the wait";
    const std::string err = flash.readAllStandardError().toStdString();
    EXPECT_EQ(flash.exitCode(), 130) << err;
    EXPECT_NE(err.find("stopped while waiting for the store to answer); it is kept in "), std::string::npos) << err;

    server.thaw();
    next_identification_finds_it_complete(sim);
}

}  // namespace
