// SPDX-License-Identifier: Apache-2.0
// The program vx7k run as a technician's script runs it, against simulated
// consoles on pseudo-terminals started in this process.
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vx7k_process.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using namespace vx7ktest;

bool contains(const std::vector<std::string>& commands, const std::string& command)
{
    return std::find(commands.begin(), commands.end(), command) != commands.end();
}

TEST(Identify, PrintsTheRecordForPeopleAndAsJson)
{
    vx7ksim::Options options = quiet();
    options.identity.unit_id = 23;
    options.identity.serial_number = "VX7K200A0042";
    vx7ksim::Simulator sim(options);

    const Finished plain = vx7k({"-p", "@", "identify"}, sim.port_path());
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out,
              "unit_id: 23\n"
              "hardware_version: VX7K\n"
              "firmware_version: mcu_app_1234\n"
              "firmware_version_short: 1234\n"
              "serial_number: VX7K200A0042\n"
              "bms_version: BMS_0815\n"
              "capacity: 200Ah\n");
    EXPECT_EQ(plain.err, "");

    const Finished js = vx7k({"--json", "-p", "@", "identify"}, sim.port_path());
    ASSERT_EQ(js.status, 0) << js.err;
    const std::vector<json> lines = json_lines(js.out);
    ASSERT_EQ(lines.size(), 1u) << js.out;
    const json& result = lines[0];
    EXPECT_EQ(result["port"], sim.port_path());
    EXPECT_EQ(result["ok"], true);
    EXPECT_EQ(result["unit_id"], 23);  // a number, not a text
    EXPECT_EQ(result["hardware_version"], "VX7K");
    EXPECT_EQ(result["firmware_version"], "mcu_app_1234");
    EXPECT_EQ(result["firmware_version_short"], "1234");
    EXPECT_EQ(result["serial_number"], "VX7K200A0042");
    EXPECT_EQ(result["bms_version"], "BMS_0815");
    EXPECT_EQ(result["capacity"], "200Ah");
}

TEST(Identify, TraceShowsEveryCommandAndAnswerOnStandardError)
{
    vx7ksim::Simulator sim(quiet());
    const Finished run = vx7k({"--trace", "-p", "@", "identify"}, sim.port_path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(sim.port_path() + " > b'R209\\r'"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(sim.port_path() + " < b'209 = 17\\r9 chars answered\\rReady.\\r'"), std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("unit_id: 17\n"), std::string::npos);
}

TEST(Identify, SimulateNeedsNoHardware)
{
    const Finished run = vx7k({"--simulate", "identify"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("unit_id: 17\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("capacity: 200Ah\n"), std::string::npos) << run.out;
}

TEST(SetAddress, TheConsoleHoldsTheNewAddress)
{
    vx7ksim::Simulator sim(quiet());
    const Finished run = vx7k({"-p", "@", "set-address", "42"}, sim.port_path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(sim.unit_id(), 42);
    // Identified before and after: the old address is named and the new one
    // read back from the restarted pack, whose start-up text has passed, so
    // one EXIT does.
    const std::vector<std::string> identify{"R209", "R0", "R0", "R210", "R11"};
    std::vector<std::string> expected{"EXIT"};
    expected.insert(expected.end(), identify.begin(), identify.end());
    expected.insert(expected.end(), {"EXIT", "W209=42", "ACT->FLASH", "RESET", "EXIT"});
    expected.insert(expected.end(), identify.begin(), identify.end());
    EXPECT_EQ(sim.commands(), expected);
    EXPECT_EQ(run.out.substr(0, run.out.find("hardware_version")), "previous_unit_id: 17\nunit_id: 42\n");
}

class Flash : public testing::Test {
protected:
    std::filesystem::path page_file(const std::string& content) const
    {
        const std::filesystem::path path = dir_.filePath(QStringLiteral("pages.txt")).toStdString();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    QTemporaryDir dir_;
};

TEST_F(Flash, WritesEveryPageOfTheFileInOrderWithProgress)
{
    vx7ksim::Simulator sim(quiet());
    const auto file = page_file("0100 AAFF\r\n0101 BB00\r\n0102 CC11\r\n");
    const Finished run =
        vx7k({"--json", "-p", "@", "flash", file.string(), "--settle-ms", "60"}, sim.port_path());
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(sim.pages(), (std::vector<std::string>{"0100 AAFF", "0101 BB00", "0102 CC11"}));

    const std::vector<std::string> commands = sim.commands();
    // Identified for its history record, then the update from R5 on.
    const std::vector<std::string> identified_then_r5{"EXIT", "R209", "R0", "R0", "R210", "R11", "R5"};
    ASSERT_GE(commands.size(), identified_then_r5.size());
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 7), identified_then_r5);
    // The closing RESET, then the identification that reads the new firmware
    // (asked again where the restarting pack missed a command).
    const auto reset = std::find(commands.rbegin(), commands.rend(), "RESET");
    ASSERT_NE(reset, commands.rend());
    EXPECT_EQ(std::count(reset.base(), commands.end(), "R209"), 1);
    EXPECT_EQ(commands.back(), "R11");
    const auto erase = std::find(commands.begin(), commands.end(), "FLASH->ERASE");
    const auto first_page = std::find(commands.begin(), commands.end(), "FLASH->WRITE_PAGE 0100 AAFF");
    ASSERT_NE(erase, commands.end());
    EXPECT_LT(erase, first_page);
    EXPECT_TRUE(std::find(erase, first_page, "FLASH->ERASED_PAGE") != first_page);

    std::vector<int> written;
    int last_erased = -1;
    for (const json& line : json_lines(run.out)) {
        if (line.value("type", "") != "progress")
            continue;
        if (line["phase"] == "write") {
            EXPECT_EQ(line["total"], 3);
            written.push_back(line["done"].get<int>());
        } else if (line["phase"] == "erase") {
            last_erased = line["done"].get<int>();
        }
    }
    EXPECT_EQ(written, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(last_erased, 64);
    const json result = json_lines(run.out).back();
    EXPECT_EQ(result["ok"], true);
    EXPECT_EQ(result["pages"], 3);
    // What the pack reports after its restart, and how long it all took.
    EXPECT_EQ(result["firmware_version"], "mcu_app_1234");
    EXPECT_TRUE(result["seconds"].is_number()) << result;
}

struct Refusal {
    const char* name;
    std::string content;
    int bootloader;
    std::vector<std::string> extra;  // after the file name
    int status;
    std::string message;             // in standard error, or in the JSON error
    bool nothing_sent;
};

class FlashRefusal : public Flash, public testing::WithParamInterface<Refusal> {};

TEST_P(FlashRefusal, StopsBeforeTheFlashIsTouched)
{
    const Refusal& r = GetParam();
    vx7ksim::Options options = quiet();
    options.identity.bootloader = r.bootloader;
    vx7ksim::Simulator sim(options);
    const auto file = page_file(r.content);
    std::vector<std::string> args{"-p", "@", "flash", file.string()};
    args.insert(args.end(), r.extra.begin(), r.extra.end());
    const Finished run = vx7k(args, sim.port_path());
    EXPECT_EQ(run.status, r.status) << run.err;
    EXPECT_NE((run.err + run.out).find(r.message), std::string::npos) << run.err << run.out;
    const std::vector<std::string> commands = sim.commands();
    if (r.nothing_sent) {
        EXPECT_TRUE(commands.empty()) << commands.front();
    }
    EXPECT_FALSE(contains(commands, "FLASH->ERASE"));
    EXPECT_TRUE(sim.pages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashRefusal,
    testing::Values(
        Refusal{"BadLine", "0100 AAFF\n0101\tBB00\n", 201, {}, 2, "pages.txt:2: byte 0x09 at column 5", true},
        Refusal{"EmptyFile", "", 201, {}, 2, "pages.txt: no pages: nothing to write", true},
        Refusal{"OtherBootloader", "0100 AAFF\n", 200, {}, 1,
                ": bootloader version 200 found, 201 expected: update refused", false},
        Refusal{"DryRun", "0100 AAFF\n0101 BB00\n", 201, {"--dry-run"}, 0, "pages: 2\n", false}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(Download, LogToFileHoldsTheRecordsInRingOrder)
{
    vx7ksim::Options options = quiet();
    options.last_record = 5;
    vx7ksim::Simulator sim(options);
    const QTemporaryDir dir;
    const std::filesystem::path file = dir.filePath(QStringLiteral("log.bin")).toStdString();

    const Finished run = vx7k({"--json", "-p", "@", "log", "-o", file.string()}, sim.port_path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(file_bytes(file), ring_order(sim, 5));
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".part"));
    const std::vector<json> lines = json_lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["file"], file.string());
    EXPECT_EQ(lines.end()[-2]["done"], 32);  // the last progress object
}

TEST(Download, LverbToStandardOutputIsTheRawLine)
{
    vx7ksim::Simulator sim(quiet());
    const Finished run = vx7k({"-p", "@", "lverb"}, sim.port_path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, sim.lverb_line());
}

TEST(Download, FailedLogLeavesNoFile)
{
    vx7ksim::Options options = quiet();
    options.drop_after = 10;  // the line hangs up among the records
    vx7ksim::Simulator sim(options);
    const QTemporaryDir dir;
    const std::filesystem::path file = dir.filePath(QStringLiteral("log.bin")).toStdString();
    const Finished run = vx7k({"--timeout", "0.2", "-p", "@", "log", "-o", file.string()}, sim.port_path());
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.rfind(sim.port_path() + ": ", 0), 0u) << run.err;
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".part"));
}

TEST(SeveralPorts, RunInParallelAndReportInTheOrderGiven)
{
    // The first pack answers slowly, the second quickly. One port after the
    // other, the second pack would have received nothing, or the first all
    // six commands, by the time the second has its six; in parallel the
    // first is still in the middle of its exchanges then. What is observed
    // is the order of the packs' commands, not the time the run takes.
    vx7ksim::Options first = quiet();
    first.identity.unit_id = 31;
    first.latency = std::chrono::milliseconds(250);
    vx7ksim::Options second = quiet();
    second.identity.unit_id = 32;
    second.latency = std::chrono::milliseconds(60);
    vx7ksim::Simulator a(first);
    vx7ksim::Simulator b(second);

    QProcess process;
    process.start(QStringLiteral(VX7K_PROGRAM),
                  {QStringLiteral("--json"), QStringLiteral("-p"), QString::fromStdString(a.port_path()),
                   QStringLiteral("-p"), QString::fromStdString(b.port_path()), QStringLiteral("identify")});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return b.commands().size() >= 6 || process.state() == QProcess::NotRunning; }, 30000));
    const std::size_t first_pack_commands = a.commands().size();
    EXPECT_GE(first_pack_commands, 1u) << "the first pack was not asked while the second was";
    EXPECT_LT(first_pack_commands, 6u) << "the second pack was asked only after the first";
    ASSERT_TRUE(process.waitForFinished(30000));

    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const std::vector<json> lines = json_lines(process.readAllStandardOutput().toStdString());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["port"], a.port_path());
    EXPECT_EQ(lines[0]["unit_id"], 31);
    EXPECT_EQ(lines[1]["port"], b.port_path());
    EXPECT_EQ(lines[1]["unit_id"], 32);
}

TEST(SeveralPorts, LogsGoToOneFilePerPort)
{
    vx7ksim::Options first = quiet();
    first.last_record = 31;
    vx7ksim::Options second = quiet();
    second.last_record = 0;
    vx7ksim::Simulator a(first);
    vx7ksim::Simulator b(second);
    const QTemporaryDir dir;
    const std::filesystem::path file = dir.filePath(QStringLiteral("log.bin")).toStdString();

    const Finished run = vx7k({"-p", a.port_path(), "-p", b.port_path(), "log", "-o", file.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto tagged = [&file](const vx7ksim::Simulator& sim) {
        return file.parent_path() / ("log." + std::filesystem::path(sim.port_path()).filename().string() + ".bin");
    };
    EXPECT_EQ(file_bytes(tagged(a)), ring_order(a, 31));
    EXPECT_EQ(file_bytes(tagged(b)), ring_order(b, 0));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_NE(run.out.find(a.port_path() + ": file: " + tagged(a).string()), std::string::npos) << run.out;
}

struct StatusCase {
    const char* name;
    std::vector<std::string> args;  // @: the simulated port
    vx7ksim::Options options;
    int status;
    std::string err_start;  // standard error begins with it; @ as above
};

class ExitStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatus, NamesTheFailure)
{
    const StatusCase& c = GetParam();
    vx7ksim::Simulator sim(quiet(c.options));
    const Finished run = vx7k(c.args, sim.port_path());
    EXPECT_EQ(run.status, c.status) << run.err;
    std::string start = c.err_start;
    if (const auto at = start.find('@'); at != std::string::npos)
        start.replace(at, 1, sim.port_path());
    EXPECT_EQ(run.err.rfind(start, 0), 0u) << run.err;
}

vx7ksim::Options silent_on(const std::string& command)
{
    vx7ksim::Options options;
    options.silent = {{command, -1}};
    return options;
}

vx7ksim::Options wrong_length_on(const std::string& command)
{
    vx7ksim::Options options;
    options.wrong_length = {{command, -1}};
    return options;
}

vx7ksim::Options dropping_after(int commands)
{
    vx7ksim::Options options;
    options.drop_after = commands;
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitStatus,
    testing::Values(
        StatusCase{"SilentPack", {"--timeout", "0.2", "-p", "@", "identify"}, silent_on("R209"), 1,
                   "@: read_mdb_address - no match found: no answer to R209 within 0.2 s"},
        StatusCase{"WrongLength", {"-p", "@", "bootloader"}, wrong_length_on("R5"), 1,
                   "@: bootloader_version - no match found"},
        StatusCase{"RefusedCommand", {"--timeout", "0.2", "-p", "@", "init-soc"}, silent_on("COUNTER, INIT SOC"), 1,
                   "@: init_soc - no match found"},
        StatusCase{"DroppedLine", {"--timeout", "0.2", "-p", "@", "identify"}, dropping_after(2), 1, "@: "},
        StatusCase{"NoCommand", {}, {}, 2, ""},
        StatusCase{"UnknownCommand", {"-p", "@", "frobnicate"}, {}, 2, ""},
        StatusCase{"NoPort", {"identify"}, {}, 2, "vx7k: no port given"},
        StatusCase{"MissingAddress", {"-p", "@", "set-address"}, {}, 2, ""},
        StatusCase{"StringOutOfRange", {"-p", "@", "strings", "6"}, {}, 2, ""},
        StatusCase{"SimulateWithPort", {"--simulate", "-p", "@", "identify"}, {}, 2, "vx7k: --simulate"},
        StatusCase{"JsonLogWithoutFile", {"--json", "-p", "@", "log"}, {}, 2, ""},  // said in JSON, on standard output
        StatusCase{"UnwritableOutput", {"-p", "@", "log", "-o", "/vx7k-no-such-dir/log.bin"}, {}, 2,
                   "@: /vx7k-no-such-dir/log.bin: cannot be written"},
        StatusCase{"MissingPort", {"-p", "/dev/vx7k-no-such-port", "identify"}, {}, 3,
                   "/dev/vx7k-no-such-port: "},
        StatusCase{"HighestOfSeveral", {"-p", "@", "-p", "/dev/vx7k-no-such-port", "identify"}, {}, 3,
                   "/dev/vx7k-no-such-port: "}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST(ExitStatus, GoodPortIsStillReportedBesideAFailedOne)
{
    vx7ksim::Simulator sim(quiet());
    const Finished run = vx7k({"--json", "-p", "@", "-p", "/dev/vx7k-no-such-port", "strings", "2"}, sim.port_path());
    EXPECT_EQ(run.status, 3);
    const std::vector<json> lines = json_lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0]["ok"], true);
    EXPECT_EQ(lines[0]["strings"], json({{"2", "NORMAL"}}));
    EXPECT_EQ(lines[1]["ok"], false);
    EXPECT_NE(lines[1]["error"].get<std::string>().find("/dev/vx7k-no-such-port"), std::string::npos);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
