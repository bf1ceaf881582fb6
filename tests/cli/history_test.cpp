// SPDX-License-Identifier: Apache-2.0
// vx7k's service history end to end, on a SQLite file and on PostgreSQL:
// each operation through the real port against the simulated console leaves
// the record it should; a run killed mid-update is told at the pack's next
// identification; many packs and many programs at once lose no record; a
// store that cannot be used stops the run before the pack is asked anything.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "history_stores.hpp"
#include "vx7k_process.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using namespace vx7ktest;
using historytest::Kind;
namespace fs = std::filesystem;

constexpr int EXIT_HISTORY = 4;

const std::vector<std::string> IDENTIFICATION{"EXIT", "R209", "R0", "R0", "R210", "R11"};
const std::string THREE_PAGES = "0100 AAFF\n0101 BB00\n0102 CC11\n";

// The SHA-256 a record must hold for a page file: of its pages, each ended by one LF.
std::string sha256_of_pages(const std::string& pages)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(pages), QCryptographicHash::Sha256).toHex().toStdString();
}

std::string many_pages(int count)
{
    std::string pages;
    for (int i = 0; i < count; ++i)
        pages += "PAGE " + std::to_string(i) + "\n";
    return pages;
}

// A console whose erase reports its total, so that an update waits for no settling.
vx7ksim::Options erasing_with_total(vx7ksim::Options options = quiet())
{
    options.report_erase_total = true;
    options.erase_time = std::chrono::milliseconds(0);
    return options;
}

// A store, a folder and what vx7k is run with to record into the store.
class Recorded : public testing::Test {
public:
    bool make(Kind kind) { return store.make(kind); }

    fs::path path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }
    fs::path write(const std::string& name, const std::string& content) const
    {
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << content;
        return path(name);
    }

    // vx7k --history-url STORE ARGS, `@` standing for `port`.
    Finished run(std::vector<std::string> args, const std::string& port = {},
                 const std::function<void(QProcess&)>& meanwhile = {}) const
    {
        args.insert(args.begin(), {"--history-url", store.location});
        return vx7k(args, port, {}, meanwhile);
    }

    // The records as `vx7k history --json` lists them, newest first.
    std::vector<json> records(const std::string& serial = {}) const
    {
        std::vector<std::string> args{"--json", "history"};
        if (!serial.empty())
            args.push_back(serial);
        const Finished listed = run(args);
        EXPECT_EQ(listed.status, 0) << listed.err << listed.out;
        std::vector<json> lines = json_lines(listed.out);
        for (const json& line : lines) {
            EXPECT_EQ(line.at("type"), "history") << line;
            EXPECT_TRUE(line.at("port").is_string()) << line;
            EXPECT_EQ(line.at("command"), "history") << line;
        }
        return lines;
    }

    historytest::Store store;
    QTemporaryDir dir;
};

class EveryStore : public Recorded, public testing::WithParamInterface<Kind> {
protected:
    void SetUp() override
    {
        if (!make(GetParam()))
            GTEST_SKIP() << "no PostgreSQL server: " << historytest::PostgresqlServer::get().skip_reason;
    }
};

INSTANTIATE_TEST_SUITE_P(Stores, EveryStore, testing::Values(Kind::Sqlite, Kind::Postgresql), historytest::kind_name);

// One operation on a simulated pack, and the record it must leave.
struct Operation {
    const char* name;
    std::function<void(vx7ksim::Options&)> console;
    std::vector<std::string> args;  // after -p PORT; %NAME is a file of the test's folder
    int status;
    std::function<void(const json& record, const vx7ksim::Simulator& sim, const Recorded& test)> check;
};

void PrintTo(const Operation& o, std::ostream* out)
{
    *out << o.name;
}

class OperationRecord : public Recorded, public testing::WithParamInterface<std::tuple<Kind, Operation>> {
protected:
    void SetUp() override
    {
        if (!make(std::get<0>(GetParam())))
            GTEST_SKIP() << "no PostgreSQL server: " << historytest::PostgresqlServer::get().skip_reason;
    }
};

TEST_P(OperationRecord, IsLeftAsTheOperationEnded)
{
    const Operation& o = std::get<1>(GetParam());
    vx7ksim::Options options = erasing_with_total();
    if (o.console)
        o.console(options);
    vx7ksim::Simulator sim(options);
    write("pages", THREE_PAGES);
    std::vector<std::string> args{"-p", "@"};
    for (std::string arg : o.args)
        args.push_back(arg.starts_with("%") ? path(arg.substr(1)).string() : arg);

    const Finished ran = run(args, sim.port_path());
    EXPECT_EQ(ran.status, o.status) << ran.err << ran.out;
    const std::vector<json> all = records();
    ASSERT_EQ(all.size(), 1u);
    const json& record = all.front();
    EXPECT_EQ(record["port"], sim.port_path());
    EXPECT_EQ(record["operation"], o.args.front());
    EXPECT_EQ(record["outcome"], o.status == 0 ? "ok" : "failed");
    EXPECT_TRUE(record["tool_version"].get<std::string>().starts_with("vx7k ")) << record;
    EXPECT_FALSE(record["os_user"].get<std::string>().empty());
    EXPECT_FALSE(record["host"].get<std::string>().empty());
    ASSERT_TRUE(record["ended_at"].is_string()) << record;
    EXPECT_LE(record["started_at"].get<std::string>(), record["ended_at"].get<std::string>());
    EXPECT_EQ(record["message"].is_null(), o.status == 0) << record;
    o.check(record, sim, *this);
}

void names_the_pack(const json& record)
{
    EXPECT_EQ(record["serial_number"], "VX7K200A0001");
    EXPECT_EQ(record["bms_serial"], "BMS_0815");
    EXPECT_EQ(record["unit_id"], 17);
    EXPECT_EQ(record["firmware"], "mcu_app_1234");
}

// What the record keeps of a log: byte for byte what the pack sent, which
// `history --log` writes back.
void keeps_the_log(const json& record, const Recorded& test, const std::string& expected)
{
    EXPECT_EQ(record["log_bytes"], expected.size());
    const std::string copy = test.path("copy").string();
    const Finished back =
        vx7k({"--history-url", test.store.location, "history", "--log", std::to_string(record["id"].get<int>()), "-o", copy});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(file_bytes(copy), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, OperationRecord,
    testing::Combine(
        testing::Values(Kind::Sqlite, Kind::Postgresql),
        testing::Values(
            Operation{"Identify", {}, {"identify"}, 0,
                      [](const json& record, const vx7ksim::Simulator&, const Recorded&) { names_the_pack(record); }},
            Operation{"AddressChange", {}, {"set-address", "42"}, 0,
                      [](const json& record, const vx7ksim::Simulator& sim, const Recorded&) {
                          names_the_pack(record);  // as found, before the change
                          EXPECT_EQ(record["address_before"], 17);
                          EXPECT_EQ(record["address_after"], 42);
                          EXPECT_EQ(sim.unit_id(), 42);
                      }},
            Operation{"UpdateThatCompletes", {}, {"flash", "%pages"}, 0,
                      [](const json& record, const vx7ksim::Simulator& sim, const Recorded&) {
                          names_the_pack(record);
                          EXPECT_EQ(record["image_sha256"], sha256_of_pages(THREE_PAGES));
                          EXPECT_EQ(record["pages"], 3);
                          EXPECT_EQ(record["pages_confirmed"], 3);
                          EXPECT_EQ(record["erase_begun"], true);
                          EXPECT_EQ(sim.pages().size(), 3u);
                      }},
            Operation{"UpdateWithARefusedPage", [](vx7ksim::Options& options) { options.refuse_page = 1; },
                      {"flash", "%pages"}, 1,
                      [](const json& record, const vx7ksim::Simulator&, const Recorded&) {
                          names_the_pack(record);
                          EXPECT_EQ(record["pages"], 3);
                          EXPECT_EQ(record["pages_confirmed"], 1);
                          EXPECT_EQ(record["erase_begun"], true);
                          EXPECT_NE(record["message"].get<std::string>().find("stopped at page 2 of 3"),
                                    std::string::npos);
                      }},
            Operation{"DryRun", {}, {"flash", "%pages", "--dry-run"}, 0,
                      [](const json& record, const vx7ksim::Simulator&, const Recorded&) {
                          EXPECT_EQ(record["erase_begun"], false);
                          EXPECT_EQ(record["pages_confirmed"], 0);
                      }},
            Operation{"LogDownload", {}, {"log", "-o", "%log"}, 0,
                      [](const json& record, const vx7ksim::Simulator& sim, const Recorded& test) {
                          names_the_pack(record);
                          keeps_the_log(record, test, ring_order(sim, 5));
                          EXPECT_EQ(record["log_missing"], json::array());
                      }},
            Operation{"IncompleteLog",
                      [](vx7ksim::Options& options) {
                          options.silent = {{"LOGREAD7", -1}};
                          options.cut_records = {12};
                      },
                      {"log", "-o", "%log", "--timeout", "0.2"}, 1,
                      [](const json& record, const vx7ksim::Simulator&, const Recorded& test) {
                          keeps_the_log(record, test, file_bytes(test.path("log")));
                          EXPECT_EQ(record["log_missing"], json::array({7, 12}));
                      }},
            Operation{"Maintenance", {}, {"reset"}, 0,
                      [](const json& record, const vx7ksim::Simulator&, const Recorded&) { names_the_pack(record); }},
            Operation{"StringsNameThePortOnly", {}, {"strings", "2"}, 0,
                      [](const json& record, const vx7ksim::Simulator& sim, const Recorded&) {
                          EXPECT_TRUE(record["serial_number"].is_null());
                          EXPECT_EQ(sim.commands(), std::vector<std::string>{"R277"});
                      }})),
    [](const auto& info) {
        return std::string(std::get<1>(info.param).name) +
               (std::get<0>(info.param) == Kind::Sqlite ? "_SQLite" : "_PostgreSQL");
    });

TEST_P(EveryStore, IdentifyTellsOfAnUpdateThatFailedUntilOneCompletes)
{
    vx7ksim::Options options = erasing_with_total();
    options.refuse_page = 1;
    const fs::path pages = write("pages", THREE_PAGES);
    {
        vx7ksim::Simulator refusing(options);
        EXPECT_EQ(run({"-p", "@", "flash", pages.string()}, refusing.port_path()).status, 1);
    }
    vx7ksim::Simulator sim(erasing_with_total());
    const Finished plain = run({"-p", "@", "identify"}, sim.port_path());
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string said = "last_update: last firmware update stopped at page 2 of 3 on ";
    const auto at = plain.out.find(said);
    ASSERT_NE(at, std::string::npos) << plain.out;
    // "on YYYY-MM-DD HH:MM; run the update again"
    EXPECT_EQ(plain.out.substr(at + said.size() + 16), "; run the update again\n") << plain.out;

    const Finished js = run({"--json", "-p", "@", "identify"}, sim.port_path());
    const json last = json_lines(js.out).at(0).at("last_update");
    EXPECT_EQ(last["outcome"], "failed");
    EXPECT_EQ(last["pages_confirmed"], 1);
    EXPECT_TRUE(last["text"].get<std::string>().starts_with("last firmware update stopped at page 2 of 3 on "));

    EXPECT_EQ(run({"-p", "@", "flash", pages.string()}, sim.port_path()).status, 0);
    const Finished after = run({"-p", "@", "identify"}, sim.port_path());
    EXPECT_EQ(after.out.find("last_update"), std::string::npos) << after.out;
}

// A pack whose update was cut off may answer only its bootloader: its port's
// history tells of the update when it cannot be identified, and an update
// that finds its bootloader goes on, recorded as "pack not identified" until
// its closing identification names the pack.
TEST_P(EveryStore, APackThatCannotBeIdentifiedIsRecoveredThroughItsBootloader)
{
    vx7ksim::Options options = erasing_with_total();
    // The second page goes unanswered once: the update stops there, and the
    // pack is left without firmware.
    options.silent = {{"FLASH->WRITE_PAGE *", 1, 1}};
    vx7ksim::Simulator sim(options);
    const fs::path pages = write("pages", THREE_PAGES);
    ASSERT_EQ(run({"--timeout", "0.3", "-p", "@", "flash", pages.string()}, sim.port_path()).status, 1);

    const Finished unknown = run({"--timeout", "0.3", "-p", "@", "identify"}, sim.port_path());
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.out.find("last_update: last firmware update on " + sim.port_path() +
                               ", of pack VX7K200A0001, stopped at page 2 of 3 on "),
              std::string::npos)
        << unknown.out << unknown.err;

    const Finished recovered = run({"--timeout", "0.3", "--json", "-p", "@", "flash", pages.string()}, sim.port_path());
    ASSERT_EQ(recovered.status, 0) << recovered.out << recovered.err;
    const json result = json_lines(recovered.out).back();
    ASSERT_EQ(result.at("type"), "result") << recovered.out;
    EXPECT_TRUE(result.at("recovery").get<std::string>().starts_with("the pack could not be identified (")) << result;
    EXPECT_TRUE(result.at("recovery").get<std::string>().ends_with(
        ") but its bootloader answers: the update goes on to recover it"))
        << result;
    const json record = records().at(0);
    EXPECT_EQ(record.at("operation"), "flash");
    EXPECT_EQ(record.at("outcome"), "ok");
    EXPECT_EQ(record.at("message"), "pack not identified");
    EXPECT_EQ(record.at("serial_number"), "VX7K200A0001");
    EXPECT_EQ(record.at("pages_confirmed"), 3);
}

// An update whose pages all went in and whose RESET went out has completed,
// whatever the pack says after it: its record reads ok, vx7k says what to
// check, and no identification after it asks for the update again.
struct AfterTheRestart {
    const char* name;
    std::function<void(vx7ksim::Options&)> console;
    int status;
    std::string says;  // how the error and the record's message begin
    bool answers_next;  // the next identification finds the pack
};

void PrintTo(const AfterTheRestart& a, std::ostream* out)
{
    *out << a.name;
}

class CompletedUpdate : public Recorded, public testing::WithParamInterface<std::tuple<Kind, AfterTheRestart>> {
protected:
    void SetUp() override
    {
        if (!make(std::get<0>(GetParam())))
            GTEST_SKIP() << "no PostgreSQL server: " << historytest::PostgresqlServer::get().skip_reason;
    }
};

TEST_P(CompletedUpdate, IsToldAsCompletedWhateverThePackSaysAfterItsRestart)
{
    const AfterTheRestart& c = std::get<1>(GetParam());
    vx7ksim::Options options = erasing_with_total();
    c.console(options);
    vx7ksim::Simulator sim(options);
    const fs::path pages = write("pages", THREE_PAGES);
    const Finished flashed =
        run({"--timeout", "0.3", "--json", "-p", "@", "flash", pages.string()}, sim.port_path());
    EXPECT_EQ(flashed.status, c.status) << flashed.err << flashed.out;
    EXPECT_EQ(sim.pages().size(), 3u);
    const json told = json_lines(flashed.out).back();
    EXPECT_EQ(told.at("type"), "error") << told;
    EXPECT_EQ(told.at("update_completed"), true) << told;
    EXPECT_TRUE(told.at("error").get<std::string>().starts_with(c.says)) << told;
    EXPECT_EQ(flashed.out.find("run the update again"), std::string::npos) << flashed.out;

    const json record = records().at(0);
    EXPECT_EQ(record.at("outcome"), "ok") << record;
    EXPECT_EQ(record.at("pages_confirmed"), 3);
    EXPECT_TRUE(record.at("message").get<std::string>().starts_with(c.says)) << record;

    const Finished next = run({"--timeout", "0.3", "--json", "-p", "@", "identify"}, sim.port_path());
    EXPECT_EQ(next.status, c.answers_next ? 0 : 1) << next.err;
    EXPECT_FALSE(json_lines(next.out).at(0).contains("last_update")) << next.out;
}

INSTANTIATE_TEST_SUITE_P(
    Restarts, CompletedUpdate,
    testing::Combine(
        testing::Values(Kind::Sqlite, Kind::Postgresql),
        testing::Values(
            // The identification after the restart goes unanswered, all three times.
            AfterTheRestart{"PackSilentAfterItsRestart",
                            [](vx7ksim::Options& options) { options.silent = {{"R209", 3, 1}}; }, 1,
                            "the update completed; the pack did not answer after its restart: check it (", true},
            // The RESET is lost: the pack stays in its bootloader.
            AfterTheRestart{"RestartNeverCameThrough",
                            [](vx7ksim::Options& options) { options.silent = {{"RESET", 1}}; }, 1,
                            "the update completed; the pack did not answer after its restart: check it (", false})),
    [](const auto& info) {
        return std::string(std::get<1>(info.param).name) +
               (std::get<0>(info.param) == Kind::Sqlite ? "_SQLite" : "_PostgreSQL");
    });

// Pack A's update stopped on COM3; then pack B is on COM3. The port's last
// update is told only to a pack that cannot be identified, names A, and is
// told only while A has had no completed update since, anywhere.
struct OnePort {
    const char* name;
    bool a_completes_elsewhere;
    bool b_identifies;
    bool told;
};

void PrintTo(const OnePort& o, std::ostream* out)
{
    *out << o.name;
}

class TwoPacksOnOnePort : public Recorded, public testing::WithParamInterface<std::tuple<Kind, OnePort>> {
protected:
    void SetUp() override
    {
        if (!make(std::get<0>(GetParam())))
            GTEST_SKIP() << "no PostgreSQL server: " << historytest::PostgresqlServer::get().skip_reason;
    }

    // The port name `name`, a link to `sim`'s terminal.
    std::string port_to(const std::string& name, const vx7ksim::Simulator& sim) const
    {
        fs::remove(path(name));
        fs::create_symlink(sim.port_path(), path(name));
        return path(name).string();
    }
};

TEST_P(TwoPacksOnOnePort, TellsTheOtherPacksUpdateOnlyNamedAndUnfinished)
{
    const OnePort& o = std::get<1>(GetParam());
    const fs::path pages = write("pages", THREE_PAGES);
    vx7ksim::Options refusing = erasing_with_total();
    refusing.refuse_page = 1;
    vx7ksim::Simulator a(refusing);
    const std::string com3 = port_to("COM3", a);
    ASSERT_EQ(run({"-p", com3, "flash", pages.string()}).status, 1);
    if (o.a_completes_elsewhere) {
        vx7ksim::Simulator a_again(erasing_with_total());
        ASSERT_EQ(run({"-p", port_to("COM4", a_again), "flash", pages.string()}).status, 0);
    }

    vx7ksim::Options other = erasing_with_total();
    other.identity.serial_number = "VX7K200B0002";
    if (!o.b_identifies)
        other.silent = {{"R209", -1}};
    vx7ksim::Simulator b(other);
    port_to("COM3", b);
    const Finished identified = run({"--timeout", "0.3", "-p", com3, "identify"});
    EXPECT_EQ(identified.status, o.b_identifies ? 0 : 1) << identified.err;
    if (!o.told) {
        EXPECT_EQ(identified.out.find("last_update"), std::string::npos) << identified.out;
        return;
    }
    EXPECT_NE(identified.out.find("last_update: last firmware update on " + com3 +
                                  ", of pack VX7K200A0001, stopped at page 2 of 3 on "),
              std::string::npos)
        << identified.out;
}

INSTANTIATE_TEST_SUITE_P(
    Packs, TwoPacksOnOnePort,
    testing::Combine(testing::Values(Kind::Sqlite, Kind::Postgresql),
                     testing::Values(OnePort{"UnidentifiedBHearsOfANamed", false, false, true},
                                     OnePort{"NothingOnceACompletedElsewhere", true, false, false},
                                     OnePort{"IdentifiedBHearsOnlyOfItsOwn", false, true, false})),
    [](const auto& info) {
        return std::string(std::get<1>(info.param).name) +
               (std::get<0>(info.param) == Kind::Sqlite ? "_SQLite" : "_PostgreSQL");
    });

TEST_P(EveryStore, UpdateKilledMidTransferIsToldAtTheNextIdentification)
{
    vx7ksim::Options options = quiet();
    options.report_erase_total = true;
    options.latency = std::chrono::milliseconds(15);
    // Its old firmware answers the identification after the kill.
    options.two_banks = true;
    vx7ksim::Simulator sim(options);
    const fs::path pages = write("pages", many_pages(200));

    QProcess flash;
    flash.start(QStringLiteral(VX7K_PROGRAM),
                {"--history-url", QString::fromStdString(store.location), "-q", "-p",
                 QString::fromStdString(sim.port_path()), "flash", QString::fromStdString(pages.string())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.pages().size() >= 20 || flash.state() == QProcess::NotRunning; }, 20000));
    ASSERT_EQ(flash.state(), QProcess::Running) << flash.readAllStandardError().toStdString();
    // Another program sees the update running.
    std::vector<json> seen = records();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["outcome"], "started");

    ::kill(static_cast<pid_t>(flash.processId()), SIGKILL);
    ASSERT_TRUE(flash.waitForFinished(10000));
    // The page the kill cut off is still answered, 15 ms on. That answer
    // must be out before the next identification opens the port, or it
    // reads as the answer to its first EXIT and shifts every later one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.served().answers == sim.served().commands; }, 5000));
    QTest::qWait(50);
    const std::size_t reached = sim.pages().size();
    if (GetParam() == Kind::Postgresql) {
        // A free run lock there may be a session being made again: the row
        // reads started until it has shown no progress for 30 s, which the
        // test lets pass behind the history's back.
        EXPECT_EQ(records().at(0)["outcome"], "started");
        store.execute({"UPDATE operations SET heartbeat_at = heartbeat_at - 60000"});
    }
    // A server notices the lost session a moment after the kill.
    ASSERT_TRUE(QTest::qWaitFor([&] { return records().at(0)["outcome"] == "interrupted"; }, 10000));

    const Finished next = run({"--json", "-p", "@", "identify"}, sim.port_path());
    ASSERT_EQ(next.status, 0) << next.err << next.out;
    const json last = json_lines(next.out).at(0).at("last_update");
    EXPECT_EQ(last["outcome"], "interrupted");
    EXPECT_EQ(last["pages"], 200);
    // The page it stopped at is the first the pack had not confirmed; the
    // record may lag the pack by the page whose answer was on its way.
    const auto confirmed = last["pages_confirmed"].get<std::size_t>();
    EXPECT_LE(confirmed, reached);
    EXPECT_GE(confirmed + 2, reached);
    EXPECT_EQ(last["text"].get<std::string>().rfind("last firmware update stopped at page " +
                                                        std::to_string(confirmed + 1) + " of 200 on ",
                                                    0),
              0u)
        << last;
}

std::vector<std::unique_ptr<vx7ksim::Simulator>> packs(int count)
{
    std::vector<std::unique_ptr<vx7ksim::Simulator>> sims;
    for (int i = 0; i < count; ++i) {
        vx7ksim::Options options = erasing_with_total();
        options.identity.serial_number = "VX7K200A" + std::to_string(1000 + i);
        sims.push_back(std::make_unique<vx7ksim::Simulator>(options));
    }
    return sims;
}

// Every record ok, one per pack, each naming the pack on its port.
void one_record_per_pack(const std::vector<json>& records, const std::vector<std::unique_ptr<vx7ksim::Simulator>>& sims,
                         const std::string& operation)
{
    ASSERT_EQ(records.size(), sims.size());
    std::map<std::string, std::string> serial_of_port;
    for (std::size_t i = 0; i < sims.size(); ++i)
        serial_of_port[sims[i]->port_path()] = "VX7K200A" + std::to_string(1000 + i);
    std::set<int> ids;
    for (const json& record : records) {
        ids.insert(record["id"].get<int>());
        EXPECT_EQ(record["operation"], operation);
        EXPECT_EQ(record["outcome"], "ok") << record;
        EXPECT_EQ(record["serial_number"], serial_of_port.at(record["port"])) << record;
        // Whole: ended, and the pack's identity all there.
        EXPECT_TRUE(record["ended_at"].is_string()) << record;
        EXPECT_EQ(record["unit_id"], 17) << record;
        EXPECT_EQ(record["firmware"], "mcu_app_1234") << record;
        serial_of_port.erase(record["port"].get<std::string>());
    }
    EXPECT_EQ(ids.size(), sims.size());
    EXPECT_TRUE(serial_of_port.empty());
}

// The records of many ports are written together on the store's one
// connection: each whole, none lost, whether begun before the pack is changed
// (an update) or written whole at the end (an identification).
TEST_P(EveryStore, SixteenPacksInOneRunEachLeaveTheirRecord)
{
    const fs::path pages = write("pages", THREE_PAGES);
    const std::vector<std::vector<std::string>> commands{{"identify"}, {"flash", pages.string()}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        const auto sims = packs(16);
        std::vector<std::string> args;
        for (const auto& sim : sims)
            args.insert(args.end(), {"-p", sim->port_path()});
        args.insert(args.end(), command.begin(), command.end());
        const Finished ran = run(args);
        ASSERT_EQ(ran.status, 0) << ran.err;
        std::vector<json> of_command = records();
        std::erase_if(of_command, [&command](const json& record) { return record["operation"] != command[0]; });
        one_record_per_pack(of_command, sims, command[0]);
    }
}

TEST_P(EveryStore, SeveralProgramsAtOnceLoseNoRecord)
{
    constexpr int PROGRAMS = 4;
    constexpr int PORTS_EACH = 4;
    const auto sims = packs(PROGRAMS * PORTS_EACH);
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int p = 0; p < PROGRAMS; ++p) {
        QStringList args{"--history-url", QString::fromStdString(store.location)};
        for (int i = 0; i < PORTS_EACH; ++i)
            args << "-p" << QString::fromStdString(sims[static_cast<std::size_t>(p * PORTS_EACH + i)]->port_path());
        args << "identify";
        programs.push_back(std::make_unique<QProcess>());
        programs.back()->start(QStringLiteral(VX7K_PROGRAM), args);
    }
    for (const auto& program : programs) {
        ASSERT_TRUE(program->waitForFinished(30000));
        EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().toStdString();
    }
    one_record_per_pack(records(), sims, "identify");
}

TEST_P(EveryStore, HistoryListsNewestFirstForPeopleAndAsCsv)
{
    vx7ksim::Options other = quiet();
    other.identity.serial_number = "VX7K200A0042";
    vx7ksim::Options refusing = quiet();
    refusing.identity.bootloader = 200;
    vx7ksim::Simulator a(quiet());
    vx7ksim::Simulator b(other);
    vx7ksim::Simulator c(refusing);
    const fs::path pages = write("pages", THREE_PAGES);
    ASSERT_EQ(run({"-p", "@", "identify"}, a.port_path()).status, 0);
    ASSERT_EQ(run({"-p", "@", "identify"}, b.port_path()).status, 0);
    ASSERT_EQ(run({"-p", "@", "flash", pages.string()}, c.port_path()).status, 1);

    const std::vector<json> all = records();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_GT(all[0]["id"], all[1]["id"]);
    EXPECT_GT(all[1]["id"], all[2]["id"]);
    ASSERT_EQ(records("VX7K200A0042").size(), 1u);
    EXPECT_EQ(records("VX7K200A0042")[0]["id"], all[1]["id"]);

    const Finished plain = run({"history", "VX7K200A0001"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.rfind("#" + std::to_string(all[0]["id"].get<int>()) + "  ", 0), 0u) << plain.out;
    EXPECT_NE(plain.out.find("  flash  failed  VX7K200A0001  " + c.port_path() +
                             "  pages 0 of 3 confirmed, nothing written, image "),
              std::string::npos)
        << plain.out;
    EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '\n'), 2);

    const Finished csv = run({"history", "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::istringstream lines(csv.out);
    std::string header;
    std::getline(lines, header);
    EXPECT_TRUE(header.starts_with("id,started_at,ended_at,operation,outcome,message,port,serial_number")) << header;
    std::vector<std::string> rows;
    for (std::string row; std::getline(lines, row);)
        rows.push_back(row);
    ASSERT_EQ(rows.size(), 3u);
    // The refusal holds a comma: quoted as one field.
    EXPECT_NE(rows[0].find(",flash,failed,\"bootloader version 200 found, 201 expected: update refused\"," +
                           c.port_path() + ",VX7K200A0001,"),
              std::string::npos)
        << rows[0];
    EXPECT_NE(rows[1].find(",identify,ok,," + b.port_path() + ",VX7K200A0042,BMS_0815,17,"), std::string::npos)
        << rows[1];
}

// A firmware name with a NUL in it: the pack is serviced while recording,
// on both stores, and its text is shown escaped as vx7k shows it anywhere.
TEST_P(EveryStore, APackTextWithANulIsRecordedAndShownEscaped)
{
    vx7ksim::Options options = erasing_with_total();
    // A separator of the version's fields may be any byte: a NUL among them.
    options.identity.firmware = std::string("mcu_app 1\0" "2.3.4", 15);
    vx7ksim::Simulator sim(options);
    const fs::path pages = write("pages", THREE_PAGES);
    const Finished flashed = run({"-p", "@", "flash", pages.string()}, sim.port_path());
    ASSERT_EQ(flashed.status, 0) << flashed.err;

    const std::vector<json> listed = records("VX7K200A0001");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["outcome"], "ok");
    EXPECT_EQ(listed[0]["firmware"], std::string("mcu_app_1\0" "234", 13));
    const Finished shown = run({"history", "--csv"});
    EXPECT_NE(shown.out.find(",mcu_app_1\\x00234,"), std::string::npos) << shown.out;
}

TEST_P(EveryStore, WithoutHistoryNothingIsRecordedAndTheUpdateBeginsAtOnce)
{
    vx7ksim::Simulator sim(erasing_with_total());
    const fs::path pages = write("pages", THREE_PAGES);
    const Finished ran = vx7k({"--no-history", "-p", "@", "flash", pages.string()}, sim.port_path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(sim.commands().front(), "R5");
    EXPECT_TRUE(records().empty());
}

// A home of its own for one vx7k process, with no data folder set: the
// history lands where the system puts the application's data.
class FreshHome : public Recorded {
protected:
    std::function<void()> in_home() const
    {
        return [home = dir.path().toStdString()] {
            ::setenv("HOME", home.c_str(), 1);
            ::unsetenv("XDG_DATA_HOME");
        };
    }

    std::vector<fs::path> files_named_history() const
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path().toStdString())) {
            if (entry.path().filename().string().starts_with("history"))
                found.push_back(entry.path());
        }
        return found;
    }
};

TEST_F(FreshHome, WithoutHistoryNoStoreIsMade)
{
    vx7ksim::Simulator sim(quiet());
    const Finished ran = vx7k({"--no-history", "-p", "@", "identify"}, sim.port_path(), {}, {}, in_home());
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(files_named_history().empty()) << files_named_history().front();
}

TEST_F(FreshHome, TheStoreItMakesIsTheOwnersAlone)
{
    vx7ksim::Simulator sim(quiet());
    const Finished ran = vx7k({"-p", "@", "identify"}, sim.port_path(), {}, {}, in_home());
    ASSERT_EQ(ran.status, 0) << ran.err;
    const fs::path folder = path(".local/share/Kestrix/packwarden");
    ASSERT_TRUE(fs::exists(folder / "history.sqlite"));
    for (const fs::path& made : {path(".local/share/Kestrix"), folder})
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
    for (const fs::path& file : files_named_history()) {
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << file;
    }
}

// A store that cannot be used: a command that changes the pack stops
// before the pack is asked anything; one that only reads it has read it by
// the time the store fails, and ends the same way, without what it read.
// Each says which store, why, and how to go on without it.
struct Unusable {
    const char* name;
    std::function<std::string(const Recorded&)> location;  // for --history-url
    std::string reason;
    std::function<void()> in_child;  // run in vx7k's process before it starts
};

void PrintTo(const Unusable& u, std::ostream* out)
{
    *out << u.name;
}

class UnusableStore : public Recorded, public testing::WithParamInterface<Unusable> {};

TEST_P(UnusableStore, EndsTheRunWithNothingSentThatChangesThePack)
{
    const Unusable& u = GetParam();
    const std::string location = u.location(*this);
    struct Way {
        std::vector<std::string> command;
        std::vector<std::string> sent;
        std::string told;
    };
    for (const Way& way : {Way{{"set-address", "42"}, {}, "nothing was sent to the pack: run with --no-history"},
                           Way{{"identify"}, IDENTIFICATION, "the pack was only read: run with --no-history"}}) {
        SCOPED_TRACE(way.command.front());
        vx7ksim::Simulator sim(quiet());
        std::vector<std::string> args{"--history-url", location, "-p", "@"};
        args.insert(args.end(), way.command.begin(), way.command.end());
        const Finished plain = vx7k(args, sim.port_path(), {}, {}, u.in_child);
        EXPECT_EQ(plain.status, EXIT_HISTORY) << plain.err;
        EXPECT_EQ(plain.out, "");
        EXPECT_EQ(plain.err.rfind(sim.port_path() + ": service history " + location + ": ", 0), 0u) << plain.err;
        EXPECT_NE(plain.err.find(u.reason), std::string::npos) << plain.err;
        EXPECT_NE(plain.err.find(way.told), std::string::npos) << plain.err;
        EXPECT_EQ(sim.commands(), way.sent);
        EXPECT_EQ(sim.unit_id(), 17);

        args.insert(args.begin(), "--json");
        const Finished js = vx7k(args, sim.port_path(), {}, {}, u.in_child);
        const std::vector<json> lines = json_lines(js.out);
        ASSERT_EQ(lines.size(), 1u) << js.out;
        EXPECT_EQ(lines[0]["type"], "error");
        EXPECT_EQ(lines[0]["port"], sim.port_path());
        EXPECT_EQ(lines[0]["status"], EXIT_HISTORY);
    }
    vx7ksim::Simulator sim(quiet());
    const Finished without = vx7k({"--no-history", "-p", "@", "identify"}, sim.port_path());
    EXPECT_EQ(without.status, 0) << without.err;
}

// A store with a record in it, in a file that may not grow any further:
// the disk is full.
std::string full_store(const Recorded& test)
{
    const std::string path = test.path("history.sqlite").string();
    vx7ksim::Simulator sim(quiet());
    EXPECT_EQ(vx7k({"--history-url", path, "-p", "@", "identify"}, sim.port_path()).status, 0);
    return path;
}

void files_cannot_grow()
{
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the program
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, UnusableStore,
    testing::Values(
        Unusable{"CorruptFile",
                 [](const Recorded& test) {
                     return test.write("history.sqlite", "this is no database, just bytes: " + std::string(4096, 'x'))
                         .string();
                 },
                 "file is not a database", {}},
        Unusable{"NewerSchema",
                 [](const Recorded& test) {
                     historytest::Store raw;
                     raw.location = test.path("history.sqlite").string();
                     raw.execute({"CREATE TABLE schema_version (version INTEGER NOT NULL)",
                                  "INSERT INTO schema_version VALUES (7)"});
                     return raw.location;
                 },
                 "its schema is version 7, newer than this tool knows", {}},
        Unusable{"UnreachableServer", [](const Recorded&) { return std::string("postgresql://clerk@127.0.0.1:1/history"); },
                 "Connection refused", {}},
        Unusable{"FullDisk", full_store, "disk", files_cannot_grow}),
    [](const testing::TestParamInfo<Unusable>& info) { return std::string(info.param.name); });

// A password written into a store's URL, in each place vx7k takes one: it
// is refused before anything runs, the same way everywhere, pointing to the
// password file, and never shown.
struct PasswordPlace {
    const char* name;
    std::vector<std::string> args;  // `URL` stands for the URL, `@` for the port
    bool from_environment;          // VX7K_HISTORY_URL holds it
};

void PrintTo(const PasswordPlace& p, std::ostream* out)
{
    *out << p.name;
}

std::string password_case_name(const testing::TestParamInfo<std::tuple<PasswordPlace, std::string>>& info)
{
    const std::string& url = std::get<1>(info.param);
    const char* form = url.find(":secret@") != std::string::npos ? "InTheUserPart"
                       : url.find("#&") != std::string::npos  ? "AfterAHash"
                       : url.find("%77") != std::string::npos ? "InEscapes"
                                                              : "AsAnOption";
    return std::string(std::get<0>(info.param).name) + form;
}

class PasswordInUrl : public Recorded,
                      public testing::WithParamInterface<std::tuple<PasswordPlace, std::string>> {};

TEST_P(PasswordInUrl, IsRefusedAndNeverShown)
{
    const auto& [place, url] = GetParam();
    vx7ksim::Simulator sim(quiet());
    std::vector<std::string> args;
    for (const std::string& arg : place.args)
        args.push_back(arg == "URL" ? url : arg);
    std::function<void()> in_child;
    if (place.from_environment)
        in_child = [url = url] { ::setenv("VX7K_HISTORY_URL", url.c_str(), 1); };
    const Finished ran = vx7k(args, sim.port_path(), {}, {}, in_child);
    EXPECT_EQ(ran.status, 2) << ran.err << ran.out;
    const std::string said = ran.out + ran.err;
    for (const char* pointer : {"a password must not be written in the URL", "~/.pgpass", "PGPASSFILE", "PGPASSWORD"})
        EXPECT_NE(said.find(pointer), std::string::npos) << said;
    EXPECT_EQ(said.find("secret"), std::string::npos) << said;
    EXPECT_TRUE(sim.commands().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Places, PasswordInUrl,
    testing::Combine(testing::Values(PasswordPlace{"Option", {"--history-url", "URL", "-p", "@", "identify"}, false},
                                     PasswordPlace{"OptionJson", {"--json", "--history-url", "URL", "-p", "@", "identify"}, false},
                                     PasswordPlace{"Environment", {"-p", "@", "identify"}, true},
                                     PasswordPlace{"HistoryCommand", {"--history-url", "URL", "history"}, false},
                                     PasswordPlace{"HistoryCommandFromEnvironment", {"--json", "history"}, true}),
                     testing::Values("postgresql://clerk:secret@bench1/history",
                                     "postgres://clerk@bench1/history?password=secret",
                                     "postgresql://clerk@bench1/history?application_name=x#&password=secret",
                                     "postgresql://clerk@bench1/history?pass%77ord=secret")),
    password_case_name);

// The disk fills while the pages go in: the update completes, its outcome
// is kept beside the default store, and the next run that opens the store
// writes it, so the pack is not taken for one to update again.
TEST_F(Recorded, AFullDiskDuringAnUpdateKeepsItsOutcomeForTheNextRun)
{
    const std::string location = path("history.sqlite").string();
    vx7ksim::Simulator sim(erasing_with_total());
    ASSERT_EQ(vx7k({"--history-url", location, "-p", "@", "identify"}, sim.port_path()).status, 0);
    const fs::path pages = write("pages", many_pages(2000));
    // Room for the first pages' writes in the write-ahead log, not for all.
    const Finished flashed = vx7k({"--history-url", location, "-q", "-p", "@", "flash", pages.string()}, sim.port_path(),
                                  {}, {}, [] {
                                      ::signal(SIGXFSZ, SIG_IGN);
                                      const rlimit limit{131072, 131072};
                                      ::setrlimit(RLIMIT_FSIZE, &limit);
                                  });
    EXPECT_EQ(flashed.status, EXIT_HISTORY) << flashed.err;
    EXPECT_EQ(sim.pages().size(), 2000u);
    EXPECT_NE(flashed.err.find("the service history could not record the outcome (service history " + location + ": "),
              std::string::npos)
        << flashed.err;
    EXPECT_NE(flashed.err.find("); it is kept in "), std::string::npos) << flashed.err;
    EXPECT_EQ(flashed.err.find("QSqlQuery"), std::string::npos) << flashed.err;

    const Finished next = vx7k({"--history-url", location, "--json", "-p", "@", "identify"}, sim.port_path());
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_FALSE(json_lines(next.out).at(0).contains("last_update")) << next.out;
    const std::vector<json> listed = json_lines(vx7k({"--history-url", location, "--json", "history"}).out);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1]["outcome"], "ok") << listed[1];
    EXPECT_EQ(listed[1]["pages_confirmed"], 2000) << listed[1];
}

struct ListingCase {
    const char* name;
    std::vector<std::string> args;  // after "history"
    std::vector<int> ids;           // listed, in order
};

void PrintTo(const ListingCase& c, std::ostream* out)
{
    *out << c.name;
}

class HistoryListing : public Recorded, public testing::WithParamInterface<ListingCase> {};

// Rows written behind vx7k's back, so that their times are known: 1 on
// 17 December 2026, 2 and 3 at the same moment on the evening of the 19th,
// 4 a day later; 2 is another pack's. The day's own midnight lies between 1
// and 2 in every time zone.
TEST_P(HistoryListing, TakesWhatItsArgumentsSay)
{
    ASSERT_TRUE(make(Kind::Sqlite));
    ASSERT_EQ(run({"history"}).status, 0);
    const auto row = [](const std::string& started, const std::string& serial) {
        return "INSERT INTO operations (started_at, os_user, host, tool_version, port, operation, outcome, "
               "serial_number) VALUES (" + started + ", 'line', 'bench1', 'vx7k 0.1.0', 'COM3', 'identify', 'ok', '" +
               serial + "')";
    };
    store.execute({row("1797508800000", "VX7K200A0001"), row("1797703200000", "VX7K200A0042"),
                   row("1797703200000", "VX7K200A0001"), row("1797789600000", "VX7K200A0001")});
    std::vector<std::string> args{"--json", "history"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const Finished listed = run(args);
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::vector<int> ids;
    for (const json& line : json_lines(listed.out))
        ids.push_back(line.at("id").get<int>());
    EXPECT_EQ(ids, GetParam().ids);
    // Only a terminal is told of the records left out.
    EXPECT_EQ(listed.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryListing,
    testing::Values(ListingCase{"Every", {}, {4, 3, 2, 1}},
                    ListingCase{"OnePack", {"VX7K200A0001"}, {4, 3, 1}},
                    ListingCase{"Limited", {"--limit", "2"}, {4, 3}},
                    ListingCase{"LimitedWithinATie", {"--limit", "3"}, {4, 3, 2}},
                    ListingCase{"LimitZeroIsEvery", {"--limit", "0"}, {4, 3, 2, 1}},
                    ListingCase{"SinceADay", {"--since", "2026-12-19"}, {4, 3, 2}},
                    ListingCase{"SinceTheMomentOfARow", {"--since", "2026-12-19T18:00:00Z"}, {4, 3, 2}},
                    ListingCase{"SinceJustAfterIt", {"--since", "2026-12-19T18:00:01Z"}, {4}},
                    ListingCase{"SinceInAnotherZone", {"--since", "2026-12-19T19:00:00+01:00"}, {4, 3, 2}},
                    ListingCase{"PackSinceLimited", {"VX7K200A0001", "--since", "2026-12-18", "--limit", "1"}, {4}}),
    [](const testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

struct ListedForm {
    const char* name;
    std::vector<std::string> args;  // after "history"
    std::string out;                // "@1", "@2": the local start time of record 1, 2
};

void PrintTo(const ListedForm& form, std::ostream* out)
{
    *out << form.name;
}

class HistoryForms : public Recorded, public testing::WithParamInterface<ListedForm> {};

// Each form of the listing, whole, of a record with every column empty and
// one whose texts hold what each form must escape or quote: quotes, commas,
// a line end, a NUL, a control byte, spaces at the ends, letters beyond
// ASCII, the stored text's own backslashes.
TEST_P(HistoryForms, WriteEveryValueAsItMust)
{
    ASSERT_TRUE(make(Kind::Sqlite));
    ASSERT_EQ(run({"history"}).status, 0);
    store.execute({
        "INSERT INTO operations (started_at, os_user, host, tool_version, port, operation, outcome) VALUES "
        "(1797685320000, '', '', '', '', '', 'ok')",
        "INSERT INTO operations (started_at, ended_at, os_user, host, tool_version, port, operation, outcome, message, "
        "serial_number, bms_serial, unit_id, firmware, address_before, address_after, image_sha256, pages, "
        "pages_confirmed, erase_begun, log_bytes, log_missing, checked_sha256, checked_against) VALUES "
        "(1797685321000, 1797685322500, 'Jürgen', 'Łukasz-PC', 'vx7k 0.1.0', 'COM3', 'flash', 'failed', "
        "'the pack said \"no, never\"' || char(10) || 'then \\x00 and \\\\ ', ' VX7K\\x07A1 ', 'BMS \"2\"', 3, "
        "'fw,1\\x00', 4, 5, 'abcdef0123456789', 10, 7, 0, X'000102', '3,17,,4', 'dead', 'fw.pages.sha256')",
    });
    std::vector<std::string> args{"history"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const Finished listed = run(args);
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::string expected = GetParam().out;
    for (const auto& [mark, at] : {std::pair{"@1", 1797685320000LL}, std::pair{"@2", 1797685321000LL}}) {
        const std::string local =
            QDateTime::fromMSecsSinceEpoch(at).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
        if (const std::size_t place = expected.find(mark); place != std::string::npos)
            expected.replace(place, 2, local);
    }
    EXPECT_EQ(listed.out, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryForms,
    testing::Values(
        ListedForm{"ForPeople", {},
                   "#2  @2  flash  failed   VX7K\\x07A1   COM3  address 4 -> 5; pages 7 of 10 confirmed, nothing "
                   "written, image abcdef012345, checked against fw.pages.sha256; log 3 bytes, missing 3, 17 and 4; "
                   "the pack said \"no, never\"\\nthen \\x00 and \\\\ \n"
                   "#1  @1    ok  -  \n"},
        ListedForm{"Csv", {"--csv"},
                   "id,started_at,ended_at,operation,outcome,message,port,serial_number,bms_serial,unit_id,firmware,"
                   "address_before,address_after,image_sha256,pages,pages_confirmed,erase_begun,log_bytes,"
                   "log_missing,os_user,host,tool_version,checked_sha256,checked_against\n"
                   "2,2026-12-19T13:02:01.000Z,2026-12-19T13:02:02.500Z,flash,failed,\"the pack said \"\"no, "
                   "never\"\"\\nthen \\x00 and \\\\ \",COM3,\" VX7K\\x07A1 \",\"BMS \"\"2\"\"\",3,\"fw,1\\x00\",4,5,"
                   "abcdef0123456789,10,7,false,3,3 17 4,Jürgen,Łukasz-PC,vx7k 0.1.0,dead,fw.pages.sha256\n"
                   "1,2026-12-19T13:02:00.000Z,,,ok,,,,,,,,,,,,,,,,,,,\n"},
        ListedForm{"Json", {"--json"},
                   "{\"type\":\"history\",\"port\":\"COM3\",\"command\":\"history\",\"id\":2,\"started_at\":"
                   "\"2026-12-19T13:02:01.000Z\",\"ended_at\":\"2026-12-19T13:02:02.500Z\",\"operation\":\"flash\","
                   "\"outcome\":\"failed\",\"message\":\"the pack said \\\"no, never\\\"\\nthen \\u0000 and \\\\ \","
                   "\"serial_number\":\" VX7K\\u0007A1 \",\"bms_serial\":\"BMS \\\"2\\\"\",\"unit_id\":3,"
                   "\"firmware\":\"fw,1\\u0000\",\"address_before\":4,\"address_after\":5,\"image_sha256\":"
                   "\"abcdef0123456789\",\"checked_sha256\":\"dead\",\"checked_against\":\"fw.pages.sha256\","
                   "\"pages\":10,\"pages_confirmed\":7,\"erase_begun\":false,\"log_bytes\":3,\"log_missing\":[3,17,4],"
                   "\"os_user\":\"Jürgen\",\"host\":\"Łukasz-PC\",\"tool_version\":\"vx7k 0.1.0\"}\n"
                   "{\"type\":\"history\",\"port\":\"\",\"command\":\"history\",\"id\":1,\"started_at\":"
                   "\"2026-12-19T13:02:00.000Z\",\"ended_at\":null,\"operation\":\"\",\"outcome\":\"ok\",\"message\":"
                   "null,\"serial_number\":null,\"bms_serial\":null,\"unit_id\":null,\"firmware\":null,"
                   "\"address_before\":null,\"address_after\":null,\"image_sha256\":null,\"checked_sha256\":null,"
                   "\"checked_against\":null,\"pages\":null,\"pages_confirmed\":null,\"erase_begun\":null,"
                   "\"log_bytes\":null,\"log_missing\":null,\"os_user\":\"\",\"host\":\"\",\"tool_version\":\"\"}\n"}),
    [](const testing::TestParamInfo<ListedForm>& info) { return std::string(info.param.name); });

struct Misuse {
    const char* name;
    std::vector<std::string> args;
    std::string says;
};

void PrintTo(const Misuse& m, std::ostream* out)
{
    *out << m.name;
}

class HistoryMisuse : public Recorded, public testing::WithParamInterface<Misuse> {};

TEST_P(HistoryMisuse, IsAUsageError)
{
    ASSERT_TRUE(make(Kind::Sqlite));
    const Finished ran = run(GetParam().args);
    EXPECT_EQ(ran.status, 2) << ran.err;
    EXPECT_NE(ran.err.find(GetParam().says), std::string::npos) << ran.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryMisuse,
    testing::Values(Misuse{"WithAPort", {"-p", "COM3", "history"}, "give it no -p or --simulate"},
                    Misuse{"LogWithoutOutput", {"history", "--log", "3"}, "--log needs -o FILE"},
                    Misuse{"CsvAndJson", {"--json", "history", "--csv"}, ""},
                    Misuse{"NoSuchRecord", {"history", "--log", "99", "-o", "/dev/null"}, "no record 99 in service history "},
                    Misuse{"NegativeLimit", {"history", "--limit", "-1"}, "--limit"},
                    Misuse{"SinceNoDate", {"history", "--since", "yesterday"}, "--since takes a date (2026-12-19)"},
                    Misuse{"LogAndLimit", {"history", "--log", "3", "-o", "/dev/null", "--limit", "2"},
                           "give it no SERIAL, --csv, --limit or --since"},
                    Misuse{"BothStoreOptions", {"--no-history", "-p", "COM3", "identify"}, "choose one"}),
    [](const testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    // Every run names its store; should one not, it still records nowhere
    // but here, never into the user's history.
    const QTemporaryDir data_home;
    qputenv("XDG_DATA_HOME", data_home.path().toLocal8Bit());
    return RUN_ALL_TESTS();
}
