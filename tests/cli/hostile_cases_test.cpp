// SPDX-License-Identifier: Apache-2.0
// What vx7k does when the page source, the numbers, the console, the line or
// the technician do not play along, end to end through the real port against
// the simulated console. Each case states the console's faults, the command
// line, what the console received and the outcome.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "vx7k_process.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using namespace vx7ktest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What a case works with: the console and a folder of its own.
struct Bench {
    vx7ksim::Simulator& sim;
    const QTemporaryDir& dir;

    fs::path path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }
    void write(const std::string& name, const std::string& content) const
    {
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << content;
    }
    std::vector<std::string> commands() const { return sim.commands(); }
    std::size_t count(const std::string& command) const
    {
        const auto all = commands();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), command));
    }
    bool received(const std::string& command) const { return count(command) > 0; }
};

struct Case {
    const char* name;
    std::function<void(vx7ksim::Options&)> console;  // its faults
    std::vector<std::string> args;                   // @: the port; %NAME: a file in the case's folder
    std::string input;                               // standard input
    std::function<void(const Bench&)> before;
    std::function<void(const Bench&, QProcess&)> meanwhile;
    int status;
    std::string says;  // found in standard error or output
    std::function<void(const Bench&, const Finished&)> then;
    std::function<void()> in_child = {};  // in vx7k's process before it starts
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

void wait_for(const std::function<bool()>& state)
{
    ASSERT_TRUE(QTest::qWaitFor(state, 20000));
}

// Three pages from a file named pages; vx7k waits for no erase settle: the
// console reports its total.
vx7ksim::Options& erasing_with_total(vx7ksim::Options& options)
{
    options.report_erase_total = true;
    options.erase_time = 0ms;
    return options;
}

const std::vector<std::string> THREE_PAGES{"0100 AAFF", "0101 BB00", "0102 CC11"};
const std::string THREE_PAGE_FILE = "0100 AAFF\n0101 BB00\n0102 CC11\n";

void three_page_file(const Bench& bench)
{
    bench.write("pages", THREE_PAGE_FILE);
}

void nothing_sent(const Bench& bench, const Finished&)
{
    EXPECT_TRUE(bench.commands().empty()) << bench.commands().front();
}

// An update identifies the pack for its history record, then begins with R5.
const std::vector<std::string> IDENTIFIED_THEN_R5{"EXIT", "R209", "R0", "R0", "R210", "R11", "R5"};

void wrote_the_three_pages(const Bench& bench, const Finished&)
{
    EXPECT_EQ(bench.sim.pages(), THREE_PAGES);
    const std::vector<std::string> commands = bench.commands();
    ASSERT_GE(commands.size(), IDENTIFIED_THEN_R5.size());
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 7), IDENTIFIED_THEN_R5);
    // The closing RESET, then the identification that reads the new firmware
    // (asked again where the restarting pack missed a command).
    const auto reset = std::find(commands.rbegin(), commands.rend(), "RESET");
    ASSERT_NE(reset, commands.rend());
    EXPECT_EQ(std::count(reset.base(), commands.end(), "R209"), 1);
    EXPECT_EQ(commands.back(), "R11");
}

// Where Qt's serial port keeps its lock of `port`: a leftover one would make
// the next opening fail.
bool lock_file_left(const std::string& port)
{
    std::string name = port.substr(port.rfind("/dev/") == 0 ? 5 : 0);
    std::replace(name.begin(), name.end(), '/', '_');
    for (const char* folder : {"/var/lock", "/run/lock", "/tmp"}) {
        std::error_code ignored;
        if (fs::exists(fs::path(folder) / ("LCK.." + name), ignored))
            return true;
    }
    return false;
}

void sends(int signal, const std::function<bool(const Bench&)>& when, const Bench& bench, QProcess& process)
{
    wait_for([&] { return when(bench) || process.state() == QProcess::NotRunning; });
    ::kill(static_cast<pid_t>(process.processId()), signal);
}

std::function<void(const Bench&, const Finished&)> stopped_mid_transfer(std::size_t pages)
{
    return [pages](const Bench& bench, const Finished& run) {
        EXPECT_FALSE(bench.received("RESET"));
        EXPECT_LT(bench.sim.pages().size(), pages);
        // Stopped between exchanges: the last command was answered whole.
        EXPECT_TRUE(bench.commands().back().starts_with("FLASH->WRITE_PAGE ")) << bench.commands().back();
        EXPECT_FALSE(lock_file_left(bench.sim.port_path()));
        EXPECT_NE(run.err.find("The pack has no working firmware until an update completes"), std::string::npos)
            << run.err;
    };
}

std::string many_pages(int count)
{
    std::string pages;
    for (int i = 0; i < count; ++i)
        pages += "PAGE " + std::to_string(i) + "\n";
    return pages;
}

// The newest record of `port` in the service history, which the case's run
// left: while its console lives, no other run has that port.
json newest_record(const std::string& port)
{
    for (const json& line : json_lines(vx7k({"history", "--json"}).out)) {
        if (line["port"] == port)
            return line;
    }
    ADD_FAILURE() << "no record of " << port;
    return json::object();
}

// An update that went on to its end, whatever became of its output: every
// page, the closing RESET and the identification after the restart.
void completed_all(std::size_t pages, const Bench& bench)
{
    EXPECT_EQ(bench.sim.pages().size(), pages);
    const std::vector<std::string> sent = bench.commands();
    const auto reset = std::find(sent.begin(), sent.end(), "RESET");
    ASSERT_NE(reset, sent.end());
    EXPECT_EQ(sent.back(), "R11");
    const json record = newest_record(bench.sim.port_path());
    EXPECT_EQ(record["outcome"], "ok") << record.dump();
    EXPECT_EQ(record["pages_confirmed"], pages) << record.dump();
}

// vx7k | grep -m1: a pipe whose reader goes away once the transfer is
// under way. Only the test holds its reading end.
int pipe_ends[2] = {-1, -1};

void hundred_pages_and_a_pipe(const Bench& bench)
{
    bench.write("pages", many_pages(100));
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
}

void reader_leaves(const Bench& bench, QProcess& process)
{
    ::close(pipe_ends[1]);
    wait_for([&] { return bench.sim.pages().size() >= 3 || process.state() == QProcess::NotRunning; });
    ::close(pipe_ends[0]);
}

void output_to_the_pipe()
{
    ::dup2(pipe_ends[1], STDOUT_FILENO);
}

// vx7k 2>&1 | head
void both_to_the_pipe()
{
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    ::dup2(pipe_ends[1], STDERR_FILENO);
}

void output_to_dev_full()
{
    const int full = ::open("/dev/full", O_WRONLY);
    if (full >= 0)
        ::dup2(full, STDOUT_FILENO);
}

// A file system of a few kilobytes at `full`, filled to its last byte, with
// an older log in it. Skipped where the test may not mount one.
void full_file_system(const Bench& bench)
{
    const std::string at = bench.path("full").string();
    ASSERT_EQ(::mkdir(at.c_str(), 0700), 0);
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "no small file system to fill: mounting a tmpfs needs root (" << std::strerror(errno) << ")";
    bench.write("full/pack.log", "an older log");
    std::ofstream filler(bench.path("full/filler"), std::ios::binary);
    const std::string block(1024, 'x');
    for (int i = 0; i < 64 && filler; ++i)
        filler.write(block.data(), static_cast<std::streamsize>(block.size())).flush();
}

// What the full file system held at the end; it is gone afterwards.
std::vector<std::string> unmount(const Bench& bench)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(bench.path("full")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(::umount(bench.path("full").c_str()), 0) << std::strerror(errno);
    return names;
}

std::function<void(const Bench&, const Finished&)> interrupted_record(const std::string& state)
{
    return [state](const Bench& bench, const Finished& run) {
        EXPECT_FALSE(lock_file_left(bench.sim.port_path()));
        EXPECT_NE(run.err.find(state), std::string::npos) << run.err;
        const json record = newest_record(bench.sim.port_path());
        EXPECT_EQ(record["outcome"], "interrupted") << record.dump();
    };
}

std::string sha256_of(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// The three pages without the last line end, as a copy cut short would be.
const std::string THREE_PAGES_CUT = THREE_PAGE_FILE.substr(0, THREE_PAGE_FILE.size() - 1);

void digest_beside(const Bench& bench, const std::string& digest)
{
    three_page_file(bench);
    bench.write("pages.sha256", digest + "  pages\n");
}

// A temporary folder of vx7k's own, which a cleaner empties during the erase.
std::string private_temporary;

void own_temporary_folder(const Bench& bench)
{
    three_page_file(bench);
    private_temporary = bench.path("tmp").string();
    ASSERT_TRUE(fs::create_directory(private_temporary));
}

void cleaner_during_the_erase(const Bench& bench, QProcess& process)
{
    wait_for([&] { return bench.received("FLASH->ERASE") || process.state() == QProcess::NotRunning; });
    for (const auto& entry : fs::directory_iterator(private_temporary))
        fs::remove_all(entry.path());
}

class Hostile : public testing::TestWithParam<Case> {};

TEST_P(Hostile, EndsAsItMust)
{
    const Case& c = GetParam();
    vx7ksim::Options options = quiet();
    if (c.console)
        c.console(options);
    vx7ksim::Simulator sim(options);
    const QTemporaryDir dir;
    const Bench bench{sim, dir};
    if (c.before)
        c.before(bench);
    if (IsSkipped())
        return;
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        if (arg.starts_with("%"))
            arg = bench.path(arg.substr(1)).string();
    }
    std::function<void(QProcess&)> meanwhile;
    if (c.meanwhile)
        meanwhile = [&](QProcess& process) { c.meanwhile(bench, process); };

    const Finished run = vx7k(args, sim.port_path(), c.input, meanwhile, c.in_child);
    EXPECT_EQ(run.status, c.status) << run.err << run.out;
    EXPECT_NE((run.err + run.out).find(c.says), std::string::npos) << run.err << run.out;
    if (c.then)
        c.then(bench, run);
}

INSTANTIATE_TEST_SUITE_P(
    PageSources, Hostile,
    testing::Values(
        Case{"StandardInput", erasing_with_total, {"-p", "@", "flash", "-"}, THREE_PAGE_FILE, {}, {}, 0,
             "pages: 3", wrote_the_three_pages},
        Case{"FifoWithASlowWriter", erasing_with_total, {"-p", "@", "flash", "%fifo"}, "",
             [](const Bench& bench) { ASSERT_EQ(::mkfifo(bench.path("fifo").c_str(), 0600), 0); },
             [](const Bench& bench, QProcess&) {
                 const int fd = ::open(bench.path("fifo").c_str(), O_WRONLY);
                 ASSERT_GE(fd, 0);
                 ASSERT_EQ(::write(fd, "0100 AAFF\n", 10), 10);
                 std::this_thread::sleep_for(300ms);
                 // Half a source is no source: nothing goes to the pack yet.
                 EXPECT_TRUE(bench.commands().empty());
                 ASSERT_EQ(::write(fd, "0101 BB00\n0102 CC11\n", 20), 20);
                 ::close(fd);
             },
             0, "pages: 3", wrote_the_three_pages},
        Case{"FileRewrittenDuringTheErase",
             [](vx7ksim::Options& options) { options.erase_time = 400ms; },
             {"-p", "@", "flash", "%pages", "--settle-ms", "50"}, "", three_page_file,
             [](const Bench& bench, QProcess&) {
                 wait_for([&] { return bench.received("FLASH->ERASE"); });
                 bench.write("pages", "EVIL 1\nEVIL 2\n");
             },
             0, "pages: 3", wrote_the_three_pages},
        Case{"BadLineOnStandardInput", {}, {"-p", "@", "flash", "-"}, "0100 AAFF\n0101\tBB00\n", {}, {}, 2,
             "standard input:2: byte 0x09 at column 5 is not printable ASCII", nothing_sent},
        Case{"PrivateCopyRemovedDuringTheErase", [](vx7ksim::Options& options) { options.erase_time = 400ms; },
             {"-p", "@", "flash", "%pages", "--settle-ms", "50"}, "", own_temporary_folder, cleaner_during_the_erase, 0,
             "pages: 3", wrote_the_three_pages, [] { ::setenv("TMPDIR", private_temporary.c_str(), 1); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A digest beside the page file, or given, is checked before the pack is
// asked anything; without one, a file whose last line has no end is cut.
INSTANTIATE_TEST_SUITE_P(
    Digests, Hostile,
    testing::Values(
        Case{"MatchingDigestBeside", erasing_with_total, {"-p", "@", "flash", "%pages"}, "",
             [](const Bench& bench) { digest_beside(bench, sha256_of(THREE_PAGE_FILE)); }, {}, 0,
             "checked_against: pages.sha256",
             [](const Bench& bench, const Finished& run) {
                 wrote_the_three_pages(bench, run);
                 // The record keeps the digest checked, and where it came from.
                 const json record = newest_record(bench.sim.port_path());
                 EXPECT_EQ(record["checked_sha256"], sha256_of(THREE_PAGE_FILE)) << record.dump();
                 EXPECT_EQ(record["checked_against"], "pages.sha256") << record.dump();
             }},
        Case{"WrongDigestBeside", erasing_with_total, {"-p", "@", "flash", "%pages"}, "",
             [](const Bench& bench) { digest_beside(bench, std::string(64, 'a')); }, {}, 2,
             "SHA-256 does not match pages.sha256 (the file's is " + sha256_of(THREE_PAGE_FILE).substr(0, 16) +
                 "..., the digest " + std::string(16, 'a') + "...)",
             nothing_sent},
        Case{"WrongDigestGiven", erasing_with_total, {"-p", "@", "flash", "-", "--sha256", std::string(64, 'b')},
             THREE_PAGE_FILE, {}, {}, 2, "does not match --sha256 (the file's is ", nothing_sent},
        Case{"CutFile", erasing_with_total, {"-p", "@", "flash", "%pages"}, "",
             [](const Bench& bench) { bench.write("pages", THREE_PAGES_CUT); }, {}, 2,
             "pages:3: no line end after the last page", nothing_sent},
        Case{"CutFileWithItsDigest", erasing_with_total,
             {"-p", "@", "flash", "-", "--sha256", sha256_of(THREE_PAGES_CUT)}, THREE_PAGES_CUT, {}, {}, 0,
             "checked_against: --sha256", wrote_the_three_pages}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Numbers, Hostile,
    testing::Values(
        Case{"AddressBeyondAnyInteger", {}, {"-p", "@", "set-address", "99999999999999999999"}, "", {}, {}, 2,
             "the unit address must be a whole number from 0 to 4294967295, not 99999999999999999999", nothing_sent},
        Case{"AddressAboveThirtyTwoBits", {}, {"-p", "@", "set-address", "4294967296"}, "", {}, {}, 2,
             "from 0 to 4294967295, not 4294967296", nothing_sent},
        Case{"NegativeAddress", {}, {"-p", "@", "set-address", "-1"}, "", {}, {}, 2,
             "from 0 to 4294967295, not -1", nothing_sent},
        Case{"AddressWithTrailingText", {}, {"-p", "@", "set-address", "12abc"}, "", {}, {}, 2,
             "from 0 to 4294967295, not 12abc", nothing_sent},
        Case{"StringZero", {}, {"-p", "@", "strings", "0"}, "", {}, {}, 2,
             "a string number must be a whole number from 1 to 5, not 0", nothing_sent},
        Case{"TimeoutZero", {}, {"--timeout", "0", "-p", "@", "identify"}, "", {}, {}, 2,
             "--timeout must be a number of seconds above 0 and at most 3600, not 0", nothing_sent},
        // Taken whole and sent; this console's own limit is lower, and its
        // refusal stores nothing.
        Case{"HighestAddress", {}, {"-p", "@", "set-address", "4294967295"}, "", {}, {}, 1,
             ": write_mdb_address - no match found",
             [](const Bench& bench, const Finished&) {
                 EXPECT_TRUE(bench.received("W209=4294967295"));
                 EXPECT_FALSE(bench.received("ACT->FLASH"));
             }}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Transfers, Hostile,
    testing::Values(
        Case{"RefusedPage",
             [](vx7ksim::Options& options) { erasing_with_total(options).refuse_page = 1; },
             {"-p", "@", "flash", "%pages"}, "", three_page_file, {}, 1,
             "the flash was erased and the update stopped at page 2 of 3 (write_flash_sector - no match found: "
             "the pack answered 'Flash Page Write Error' to page 2 of 3). The pack has no working firmware until an "
             "update completes: run the update again.",
             [](const Bench& bench, const Finished&) {
                 EXPECT_TRUE(bench.received("FLASH->WRITE_PAGE 0101 BB00"));
                 EXPECT_FALSE(bench.received("FLASH->WRITE_PAGE 0102 CC11"));
                 EXPECT_FALSE(bench.received("RESET"));
             }},
        Case{"LineDroppedAfterTheSecondPage",
             // The six of the identification, R5, FLASH->ERASE, FLASH->ERASED_PAGE, then two pages.
             [](vx7ksim::Options& options) { erasing_with_total(options).drop_after = 11; },
             {"-p", "@", "flash", "%pages"}, "", three_page_file, {}, 1,
             "the flash was erased and the update stopped at page 3 of 3 (",
             [](const Bench& bench, const Finished& run) {
                 EXPECT_NE(run.err.find("device disconnected"), std::string::npos) << run.err;
                 EXPECT_EQ(bench.sim.pages().size(), 2u);
                 EXPECT_FALSE(bench.received("RESET"));
             }},
        Case{"CtrlCDuringTheTransfer",
             [](vx7ksim::Options& options) { erasing_with_total(options).latency = 20ms; },
             {"-p", "@", "flash", "%pages"}, "", [](const Bench& bench) { bench.write("pages", many_pages(200)); },
             [](const Bench& bench, QProcess& process) {
                 sends(SIGINT, [](const Bench& b) { return b.sim.pages().size() >= 3; }, bench, process);
             },
             130, "stopped at page ", stopped_mid_transfer(200)},
        Case{"SigtermDuringTheTransfer",
             [](vx7ksim::Options& options) { erasing_with_total(options).latency = 20ms; },
             {"-p", "@", "flash", "%pages"}, "", [](const Bench& bench) { bench.write("pages", many_pages(200)); },
             [](const Bench& bench, QProcess& process) {
                 sends(SIGTERM, [](const Bench& b) { return b.sim.pages().size() >= 3; }, bench, process);
             },
             143, "(stopped on request)", stopped_mid_transfer(200)}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Erase, Hostile,
    testing::Values(
        // A settle period longer than the test's limit: only the total can end the wait.
        Case{"TotalEndsTheWaitAtOnce",
             [](vx7ksim::Options& options) {
                 options.report_erase_total = true;
                 options.erase_time = 500ms;
             },
             {"-p", "@", "flash", "%pages", "--settle-ms", "600000"}, "", three_page_file, {}, 0, "erased_sectors: 64",
             [](const Bench& bench, const Finished& run) {
                 wrote_the_three_pages(bench, run);
                 // Polled every 200 ms over the half second of the erase.
                 EXPECT_GE(bench.count("FLASH->ERASED_PAGE"), 2u);
                 EXPECT_LE(bench.count("FLASH->ERASED_PAGE"), 6u);
             }},
        // One short of its total, the erase is not done.
        Case{"SixtyThreeOfSixtyFourIsNotDone",
             [](vx7ksim::Options& options) {
                 options.report_erase_total = true;
                 options.erase_counts = {12, 63, 64};
             },
             {"-p", "@", "flash", "%pages", "--settle-ms", "600000"}, "", three_page_file, {}, 0, "erased_sectors: 64",
             [](const Bench& bench, const Finished& run) {
                 wrote_the_three_pages(bench, run);
                 EXPECT_EQ(bench.count("FLASH->ERASED_PAGE"), 3u);
             }},
        Case{"OneLostAnswerIsAskedAgain",
             [](vx7ksim::Options& options) {
                 options.report_erase_total = true;
                 options.erase_time = 300ms;
                 options.silent = {{"FLASH->ERASED_PAGE", 1, 1}};
             },
             {"--timeout", "0.2", "-p", "@", "flash", "%pages"}, "", three_page_file, {}, 0, "pages: 3",
             wrote_the_three_pages},
        Case{"TwoLostAnswersInARowAreFatal",
             [](vx7ksim::Options& options) {
                 options.report_erase_total = true;
                 options.erase_time = 300ms;
                 options.silent = {{"FLASH->ERASED_PAGE", 2, 1}};
             },
             {"--timeout", "0.2", "-p", "@", "flash", "%pages"}, "", three_page_file, {}, 1,
             "the flash erase had begun and the update stopped before the first page (erased_flash_sectors - no "
             "match found: no answer to FLASH->ERASED_PAGE within 0.2 s). The pack has no working firmware",
             [](const Bench& bench, const Finished&) {
                 EXPECT_EQ(bench.count("FLASH->ERASED_PAGE"), 3u);
                 EXPECT_TRUE(bench.sim.pages().empty());
             }}),
    [](const auto& info) { return std::string(info.param.name); });

std::string log_without(const vx7ksim::Simulator& sim, int lost, int cut)
{
    const auto records = sim.log_records();
    std::string expected;
    for (int i = 1; i <= 32; ++i) {
        const int record = (5 + i) % 32;  // the console's last record is 5
        const std::string& bytes = records[static_cast<std::size_t>(record)];
        if (record == lost)
            continue;
        expected += record == cut ? bytes.substr(0, bytes.size() / 2) : bytes;
    }
    return expected;
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, Hostile,
    testing::Values(
        Case{"MissingLogRecords",
             [](vx7ksim::Options& options) {
                 options.silent = {{"LOGREAD7", -1}};
                 options.cut_records = {12};
             },
             {"--timeout", "0.2", "-p", "@", "log", "-o", "%log"}, "", {}, {}, 1,
             ": records 7 and 12 did not arrive whole (empty or cut off)",
             [](const Bench& bench, const Finished&) {
                 EXPECT_EQ(bench.count("LOGREAD7"), 1u);
                 EXPECT_EQ(file_bytes(bench.path("log")), log_without(bench.sim, 7, 12));
             }},
        Case{"ControlBytesInAStringState",
             [](vx7ksim::Options& options) { options.identity.strings[1] = "\x1b[2JFAULT\b\b\b\b\bOK"; },
             {"-p", "@", "strings", "2"}, "", {}, {}, 0, "string 2: \\x1b[2JFAULT\\x08\\x08\\x08\\x08\\x08OK\n",
             [](const Bench& bench, const Finished& run) {
                 EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
                 EXPECT_EQ(bench.commands(), std::vector<std::string>{"R277"});
             }},
        Case{"ControlBytesInAStringStateAsJson",
             [](vx7ksim::Options& options) { options.identity.strings[1] = "\x1b[2JFAULT\b\b\b\b\bOK"; },
             {"--json", "-p", "@", "strings", "2"}, "", {}, {}, 0, R"("2":"\u001b[2JFAULT\b\b\b\b\bOK")",
             [](const Bench&, const Finished& run) {
                 EXPECT_EQ(json_lines(run.out).at(0)["strings"]["2"], "\x1b[2JFAULT\b\b\b\b\bOK");
             }}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Outputs, Hostile,
    testing::Values(
        Case{"StandardOutput", {}, {"-p", "@", "log", "-o", "-"}, "", {}, {}, 0, "",
             [](const Bench& bench, const Finished& run) { EXPECT_EQ(run.out, ring_order(bench.sim, 5)); }},
        Case{"SymlinkIsFollowedAndStays", {}, {"-p", "@", "log", "-o", "%link"}, "",
             [](const Bench& bench) {
                 bench.write("target", "an older log");
                 fs::create_symlink(bench.path("target"), bench.path("link"));
             },
             {}, 0, "bytes: ",
             [](const Bench& bench, const Finished&) {
                 EXPECT_TRUE(fs::is_symlink(bench.path("link")));
                 EXPECT_EQ(file_bytes(bench.path("target")), ring_order(bench.sim, 5));
                 // Nothing but the link and its file: no temporary file left beside them.
                 EXPECT_EQ(std::distance(fs::directory_iterator(bench.path("")), fs::directory_iterator()), 2);
             }},
        Case{"FifoIsWrittenInPlace", {}, {"-p", "@", "log", "-o", "%fifo"}, "",
             [](const Bench& bench) { ASSERT_EQ(::mkfifo(bench.path("fifo").c_str(), 0600), 0); },
             [](const Bench& bench, QProcess&) {
                 // The tool's write waits for this reader, as any writer of a FIFO does.
                 EXPECT_EQ(file_bytes(bench.path("fifo")), ring_order(bench.sim, 5));
             },
             0, "bytes: ",
             [](const Bench& bench, const Finished&) {
                 EXPECT_EQ(fs::status(bench.path("fifo")).type(), fs::file_type::fifo);
             }},
        Case{"CtrlCDuringADownloadLeavesNoFile", [](vx7ksim::Options& options) { options.latency = 20ms; },
             {"-p", "@", "log", "-o", "%log"}, "", {},
             [](const Bench& bench, QProcess& process) {
                 sends(SIGINT, [](const Bench& b) { return b.count("LOGREAD10") > 0; }, bench, process);
             },
             130, ": stopped on request; nothing on the pack was changed",
             [](const Bench& bench, const Finished&) {
                 EXPECT_FALSE(bench.received("LOGREAD5"));  // the last of the ring, never reached
                 EXPECT_EQ(std::distance(fs::directory_iterator(bench.path("")), fs::directory_iterator()), 0);
                 EXPECT_FALSE(lock_file_left(bench.sim.port_path()));
             }}),
    [](const auto& info) { return std::string(info.param.name); });

// A console that keeps sending without ending an answer: the read ends as a
// timeout ends, with what arrived, and the failure says the line kept talking.
INSTANTIATE_TEST_SUITE_P(
    Chatter, Hostile,
    testing::Values(
        // EXIT answered by trace lines only gives false, and EXIT is sent again.
        Case{"TalkingConsoleDuringExit",
             [](vx7ksim::Options& options) {
                 options.trace_interval = 50ms;
                 options.silent = {{"EXIT", -1}, {"R209", -1}};
             },
             {"--timeout", "0.2", "-p", "@", "identify"}, "", {}, {}, 1,
             ": read_mdb_address - no match found: the pack answered 'TRACE ",
             [](const Bench& bench, const Finished& run) {
                 EXPECT_EQ(bench.commands(), (std::vector<std::string>{"EXIT", "EXIT", "R209"}));
                 EXPECT_NE(run.err.find("(" + bench.sim.port_path() +
                                        ": the line kept talking: no answer ended within 2 s, though "),
                           std::string::npos)
                     << run.err;
             }},
        // Record 7 comes a byte every 50 ms: 2 s give some 40 of its bytes,
        // kept and counted as cut off; its rest begins the next read.
        Case{"TalkingConsoleDuringALogRecord",
             [](vx7ksim::Options& options) {
                 options.trickle = {{"LOGREAD7", 1}};
                 options.trickle_interval = 50ms;
             },
             {"--timeout", "0.2", "-p", "@", "log", "-o", "%log"}, "", {}, {}, 1,
             ": record 7 did not arrive whole (empty or cut off) (",
             [](const Bench& bench, const Finished& run) {
                 EXPECT_NE(run.err.find(": the line kept talking: no answer ended within 2 s"), std::string::npos)
                     << run.err;
                 EXPECT_EQ(bench.count("LOGREAD7"), 1u);
                 EXPECT_TRUE(bench.received("LOGREAD5"));
                 // Every byte that came, in order; the last record's answer was
                 // still on its way when the download ended.
                 const std::string all = ring_order(bench.sim, 5);
                 EXPECT_EQ(file_bytes(bench.path("log")),
                           all.substr(0, all.size() - bench.sim.log_records()[5].size()));
             }},
        Case{"TalkingConsoleDuringAConfirmedCommand",
             [](vx7ksim::Options& options) {
                 options.trace_interval = 50ms;
                 options.silent = {{"TRACE OFF", -1}};
             },
             {"--no-history", "--timeout", "0.2", "-p", "@", "log", "-o", "%log"}, "", {}, {}, 1,
             ": trace_off - no match found: the pack answered 'TRACE ",
             [](const Bench& bench, const Finished& run) {
                 EXPECT_NE(run.err.find(": the line kept talking: no answer ended within 2 s"), std::string::npos)
                     << run.err;
                 EXPECT_EQ(bench.commands(), (std::vector<std::string>{"EXIT", "TRACE OFF"}));
                 EXPECT_FALSE(fs::exists(bench.path("log")));
             }}),
    [](const auto& info) { return std::string(info.param.name); });

// Hang-ups, closed pipes and full disks: the pack's work is never cut short
// by its output, and a stop leaves the pack's state told, the port free and
// the record interrupted.
INSTANTIATE_TEST_SUITE_P(
    Hazards, Hostile,
    testing::Values(
        Case{"ClosedPipeOnJsonDuringTheTransfer",
             [](vx7ksim::Options& options) { erasing_with_total(options).latency = 5ms; },
             {"--json", "-p", "@", "flash", "%pages"}, "", hundred_pages_and_a_pipe, reader_leaves, 1,
             "vx7k: standard output cannot be written (Broken pipe); the run goes on without it",
             [](const Bench& bench, const Finished&) { completed_all(100, bench); }, output_to_the_pipe},
        // Nothing can be told: standard error went with the pipe.
        Case{"ClosedPipeOnTraceDuringTheTransfer",
             [](vx7ksim::Options& options) { erasing_with_total(options).latency = 5ms; },
             {"--trace", "-p", "@", "flash", "%pages"}, "", hundred_pages_and_a_pipe, reader_leaves, 1, "",
             [](const Bench& bench, const Finished&) { completed_all(100, bench); }, both_to_the_pipe},
        // A hangup is no one asking to stop: past the erase, the update goes
        // on to its end and is recorded; before it, it stops as a stop does.
        Case{"HangupDuringTheTransfer",
             [](vx7ksim::Options& options) { erasing_with_total(options).latency = 5ms; },
             {"-p", "@", "flash", "%pages"}, "", [](const Bench& bench) { bench.write("pages", many_pages(100)); },
             [](const Bench& bench, QProcess& process) {
                 sends(SIGHUP, [](const Bench& b) { return b.sim.pages().size() >= 3; }, bench, process);
             },
             0, "pages: 100", [](const Bench& bench, const Finished&) { completed_all(100, bench); }},
        Case{"HangupDuringTheErase",
             [](vx7ksim::Options& options) {
                 options.report_erase_total = true;
                 options.erase_time = 500ms;
             },
             {"-p", "@", "flash", "%pages"}, "", three_page_file,
             [](const Bench& bench, QProcess& process) {
                 sends(SIGHUP, [](const Bench& b) { return b.received("FLASH->ERASE"); }, bench, process);
             },
             0, "pages: 3", [](const Bench& bench, const Finished&) { completed_all(3, bench); }},
        Case{"HangupBeforeTheErase", [](vx7ksim::Options& options) { erasing_with_total(options).latency = 50ms; },
             {"-p", "@", "flash", "%pages"}, "", three_page_file,
             [](const Bench& bench, QProcess& process) {
                 sends(SIGHUP, [](const Bench& b) { return b.received("R210"); }, bench, process);
             },
             129, "stopped on request",
             [](const Bench& bench, const Finished& run) {
                 EXPECT_FALSE(bench.received("FLASH->ERASE"));
                 interrupted_record("nothing")(bench, run);
             }},
        // Under nohup a hangup is ignored altogether.
        Case{"HangupBeforeTheEraseUnderNohup",
             [](vx7ksim::Options& options) { erasing_with_total(options).latency = 50ms; },
             {"-p", "@", "flash", "%pages"}, "", three_page_file,
             [](const Bench& bench, QProcess& process) {
                 sends(SIGHUP, [](const Bench& b) { return b.received("R210"); }, bench, process);
             },
             0, "pages: 3", [](const Bench& bench, const Finished&) { completed_all(3, bench); },
             [] { std::signal(SIGHUP, SIG_IGN); }},
        Case{"HangupDuringALogDownload", [](vx7ksim::Options& options) { options.latency = 20ms; },
             {"-p", "@", "log", "-o", "%log"}, "", {},
             [](const Bench& bench, QProcess& process) {
                 sends(SIGHUP, [](const Bench& b) { return b.count("LOGREAD10") > 0; }, bench, process);
             },
             129, ": stopped on request; nothing on the pack was changed",
             [](const Bench& bench, const Finished& run) {
                 EXPECT_FALSE(bench.received("LOGREAD5"));
                 EXPECT_FALSE(fs::exists(bench.path("log")));
                 interrupted_record("nothing on the pack was changed")(bench, run);
             }},
        // The download's bytes stay in its record; the old file stays as it was.
        Case{"FullFileSystemKeepsTheOldFile", {}, {"-p", "@", "log", "-o", "%full/pack.log"}, "", full_file_system, {},
             1, "full/pack.log: write failed (No space left on device)",
             [](const Bench& bench, const Finished&) {
                 const std::string kept = file_bytes(bench.path("full/pack.log"));
                 EXPECT_EQ(unmount(bench), (std::vector<std::string>{"filler", "pack.log"}));
                 EXPECT_EQ(kept, "an older log");
                 const json record = newest_record(bench.sim.port_path());
                 EXPECT_EQ(record["outcome"], "failed") << record.dump();
                 const Finished stored =
                     vx7k({"history", "--log", std::to_string(record["id"].get<int>()), "-o", "-"});
                 EXPECT_EQ(stored.out, ring_order(bench.sim, 5));
             }},
        Case{"StandardOutputOnDevFullAfterTheWork", {}, {"-p", "@", "identify"}, "", {}, {}, 1,
             "vx7k: standard output cannot be written (No space left on device)",
             [](const Bench& bench, const Finished&) {
                 EXPECT_EQ(newest_record(bench.sim.port_path())["outcome"], "ok");
             },
             output_to_dev_full},
        Case{"HistoryOnDevFull", {}, {"history", "--csv"}, "", {}, {}, 1,
             "vx7k: standard output cannot be written (No space left on device)", {}, output_to_dev_full},
        Case{"HelpOnDevFull", {}, {"--help"}, "", {}, {}, 1, "vx7k: standard output cannot be written", {},
             output_to_dev_full}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
