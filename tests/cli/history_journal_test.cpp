// SPDX-License-Identifier: Apache-2.0
// The outcome journal as an attacker or a mishap leaves it: vx7k writes an
// outcome there only into a regular 0600 file of its own account, never
// through a link, into a FIFO or into another account's file; it reads the
// journal within bounds and sets aside one too large to be one; and it knows
// a store by the store's own id, not by how its location is written.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "vx7k_process.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using namespace vx7ktest;
namespace fs = std::filesystem;

constexpr int EXIT_HISTORY = 4;

std::string many_pages(int count)
{
    std::string pages;
    for (int i = 0; i < count; ++i)
        pages += "PAGE " + std::to_string(i) + "\n";
    return pages;
}

vx7ksim::Options erasing_with_total()
{
    vx7ksim::Options options = quiet();
    options.report_erase_total = true;
    options.erase_time = std::chrono::milliseconds(0);
    return options;
}

// A SQLite store, the data folder where vx7k keeps its journal, and a pack.
class Journal : public testing::Test {
protected:
    fs::path path(const std::string& name) const { return fs::path(dir.path().toStdString()) / name; }
    fs::path journal() const { return path("data") / "Kestrix" / "packwarden" / "history-journal.jsonl"; }
    std::string store() const { return path("store/history.sqlite").string(); }

    // vx7k ARGS with this test's data folder; `full_disk`: no file may grow
    // past 128 KiB, which the store's log outgrows during a long update.
    Finished run(std::vector<std::string> args, bool full_disk = false) const
    {
        const std::string data = path("data").string();
        return vx7k(args, sim.port_path(), {}, {}, [data, full_disk] {
            ::setenv("XDG_DATA_HOME", data.c_str(), 1);
            if (full_disk) {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{131072, 131072};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
        });
    }

    // An update whose outcome the store, its disk full, cannot take.
    Finished update_on_a_full_disk(const std::string& location) const
    {
        EXPECT_EQ(run({"--history-url", location, "-p", "@", "identify"}).status, 0);
        std::ofstream(path("pages"), std::ios::binary) << many_pages(2000);
        return run({"--history-url", location, "-q", "-p", "@", "flash", path("pages").string()}, true);
    }

    // The update's record, as the store holds it now.
    std::string update_outcome(const std::string& location) const
    {
        const Finished listed = run({"--history-url", location, "--json", "history"});
        EXPECT_EQ(listed.status, 0) << listed.err;
        for (const json& record : json_lines(listed.out)) {
            if (record.at("operation") == "flash")
                return record.at("outcome").get<std::string>();
        }
        return "no update recorded";
    }

    void SetUp() override { fs::create_directories(journal().parent_path()); }

    QTemporaryDir dir;
    vx7ksim::Simulator sim{erasing_with_total()};
};

// What lies where the journal should be, and why it is refused.
struct Planted {
    const char* name;
    std::function<void(const fs::path& journal, const fs::path& folder)> place;
    std::string refused;
    bool needs_root = false;
};

void PrintTo(const Planted& p, std::ostream* out)
{
    *out << p.name;
}

class RefusedJournal : public Journal, public testing::WithParamInterface<Planted> {};

TEST_P(RefusedJournal, IsNeverWrittenReadOrWaitedOnAndTheOutcomeIsToldInFull)
{
    const Planted& planted = GetParam();
    if (planted.needs_root && ::geteuid() != 0)
        GTEST_SKIP() << "a file of another account can be made only as root";
    const std::string passwd = "root:x:0:0:root:/root:/bin/bash\n";
    std::ofstream(path("passwd")) << passwd;
    planted.place(journal(), path(""));

    const Finished flashed = update_on_a_full_disk(store());
    EXPECT_EQ(flashed.status, EXIT_HISTORY) << flashed.err;
    EXPECT_NE(flashed.err.find("is refused: " + planted.refused), std::string::npos) << flashed.err;
    EXPECT_NE(flashed.err.find("the record will read as unfinished: record 2 (flash) ended ok; 2000 pages "
                               "confirmed; the erase was sent; pack VX7K200A0001 ("),
              std::string::npos)
        << flashed.err;

    // The next opening reads nothing from it, says so, and goes on.
    const Finished next = run({"--history-url", store(), "-p", "@", "identify"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.err.find("vx7k: the journal " + journal().string() + " is refused: " + planted.refused),
              std::string::npos)
        << next.err;
    EXPECT_EQ(file_bytes(path("passwd")), passwd);
    EXPECT_FALSE(fs::exists(path("nothing")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedJournal,
    testing::Values(
        Planted{"LinkToAnotherFile",
                [](const fs::path& journal, const fs::path& folder) { fs::create_symlink(folder / "passwd", journal); },
                "it is a symbolic link"},
        Planted{"DanglingLink",
                [](const fs::path& journal, const fs::path& folder) { fs::create_symlink(folder / "nothing", journal); },
                "it is a symbolic link"},
        Planted{"Fifo", [](const fs::path& journal, const fs::path&) { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); },
                "it is not a regular file"},
        Planted{"OpenToOthers",
                [](const fs::path& journal, const fs::path&) {
                    std::ofstream(journal).close();
                    ::chmod(journal.c_str(), 0644);
                },
                "its mode is 0644, not 0600"},
        Planted{"AnotherAccountsFile",
                [](const fs::path& journal, const fs::path&) {
                    std::ofstream(journal).close();
                    ::chmod(journal.c_str(), 0600);
                    ASSERT_EQ(::chown(journal.c_str(), 65534, 65534), 0);
                },
                "it belongs to another account (uid 65534)", true}),
    [](const testing::TestParamInfo<Planted>& info) { return std::string(info.param.name); });

// A line longer than any outcome is skipped, and the outcome after it still
// goes in; a journal larger than any is set aside unread and told of.
TEST_F(Journal, IsReadWithinBounds)
{
    ASSERT_EQ(update_on_a_full_disk(store()).status, EXIT_HISTORY);
    const std::string kept = file_bytes(journal());
    ASSERT_FALSE(kept.empty());
    {
        // 46 MiB without a line end, a hole on the disk, then the outcome.
        std::ofstream junk(journal(), std::ios::binary | std::ios::trunc);
        junk.seekp((46 << 20) - 1);
        junk.put('x');
        junk << '\n' << kept;
    }
    ASSERT_EQ(run({"--history-url", store(), "-p", "@", "identify"}).status, 0);
    EXPECT_EQ(update_outcome(store()), "ok");

    const std::uintmax_t oversized = (std::uintmax_t{64} << 20) + 1;
    {
        std::ofstream big(journal(), std::ios::binary | std::ios::trunc);
        big.seekp(static_cast<std::streamoff>(oversized) - 1);
        big.put('\n');
    }
    ::chmod(journal().c_str(), 0600);
    const Finished next = run({"--history-url", store(), "-p", "@", "identify"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.err.find("vx7k: the journal " + journal().string() + " held " + std::to_string(oversized) +
                            " bytes, more than its 64 MiB: it is set aside unread as " + journal().string() +
                            ".set-aside-"),
              std::string::npos)
        << next.err;
    EXPECT_FALSE(fs::exists(journal()));
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(journal().parent_path())) {
        if (entry.path().filename().string().starts_with("history-journal.jsonl.set-aside-"))
            aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fs::file_size(aside.front()), oversized);
}

// The store reached through a linked folder keeps the outcome; the same
// store under its own path takes it.
TEST_F(Journal, KnowsAStoreUnderEverySpellingOfItsLocation)
{
    fs::create_directories(path("store"));
    fs::create_directory_symlink(path("store"), path("linked"));
    const std::string linked = path("linked/history.sqlite").string();
    const Finished flashed = update_on_a_full_disk(linked);
    ASSERT_EQ(flashed.status, EXIT_HISTORY) << flashed.err;
    EXPECT_NE(flashed.err.find("; it is kept in " + journal().string()), std::string::npos) << flashed.err;

    const Finished next = run({"--history-url", store(), "--json", "-p", "@", "identify"});
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_FALSE(json_lines(next.out).at(0).contains("last_update")) << next.out;
    EXPECT_EQ(update_outcome(store()), "ok");
    EXPECT_EQ(file_bytes(journal()), "");
    // Rewritten owner-only, by a new file.
    struct stat status {};
    ASSERT_EQ(::stat(journal().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
