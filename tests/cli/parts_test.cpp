// The tool's own parts, in memory: the page-file reader and the firmware
// update's refusals before anything is written to the pack.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cellgate/battery_vx_interface.hpp"
#include "firmware_update.hpp"
#include "frame/battery_data.hpp"
#include "page_file.hpp"
#include "testsupport/memory_port.hpp"

namespace {

using testsupport::standard_answer;

// A page file of its own for each test. ctest runs every test in a process
// of its own, several at once, and their addresses may repeat across
// processes, so the name takes a random part.
class TempFile {
public:
    // The file exists with its content once the constructor returns, so a test can hand over
    // path() at once.
    explicit TempFile(const std::string& content)
        : path_(std::filesystem::temp_directory_path() / unique_name())
    {
        write(content);
    }
    ~TempFile() { std::filesystem::remove(path_); }

    static std::string unique_name()
    {
        // Seeded once per process. Later calls draw the next number of the same sequence, so two
        // files in one test get different names.
        static std::mt19937_64 random{std::random_device{}()};
        return "vx7k-pages-" + std::to_string(random()) + ".txt";
    }

    void write(const std::string& content) const
    {
        // Binary mode keeps "\r\n" and a lone "\r" as the test wrote them, and truncation leaves
        // no tail when shorter content replaces longer. The stream closes on return, so the bytes
        // are out before a reader opens the file.
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << content;
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// One row of the table below. bad_line picks the branch of the test: 0 expects the pages back,
// anything else expects a refusal at that line.
struct PageFileCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::string content;
    std::vector<std::string> pages;  // when the file is good
    std::size_t bad_line = 0;        // else the line at fault
    // A part of the message is enough. The empty default would match any message.
    const char* reason = "";
};

class PageFile : public testing::TestWithParam<PageFileCase> {};

TEST_P(PageFile, IsCheckedWholeAndReadBackLineByLine)
{
    const PageFileCase& c = GetParam();
    const TempFile file(c.content);
    if (c.bad_line == 0) {
        // An assertion that ends the test, because a wrong count would make the reader below fail
        // for a reason of its own.
        ASSERT_EQ(vx7kcli::check_page_file(file.path()), c.pages.size());
        vx7kcli::PageReader reader(file.path(), c.pages.size());
        std::vector<std::string> read;
        while (std::optional<std::string> page = reader.next())
            read.push_back(*page);
        EXPECT_EQ(read, c.pages);
        // The loop has already met the end once; asking again must give the end again, not an
        // error.
        EXPECT_EQ(reader.next(), std::nullopt);
        return;
    }
    try {
        vx7kcli::check_page_file(file.path());
        FAIL() << "accepted a file with a bad line " << c.bad_line;
    } catch (const vx7kcli::PageFileError& error) {
        EXPECT_EQ(error.line(), c.bad_line);
        const std::string expected_start = file.path().string() + ":" + std::to_string(c.bad_line) + ": ";
        // rfind with position 0 can match only at the start, so this tests for the prefix
        // "path:line: ".
        EXPECT_EQ(std::string(error.what()).rfind(expected_start, 0), 0u) << error.what();
        EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
}

// Lines and columns count from 1, and columns count bytes: in "C\tD" the tab is at column 2. A CR
// belongs to the line end only when an LF follows, so "CD\r" at the end of the file is refused.
// The last LF opens no further line, but "\r\n" after it is an empty third line. A file of no
// bytes is good and has no pages.
INSTANTIATE_TEST_SUITE_P(
    Files, PageFile,
    testing::Values(
        PageFileCase{"Lf", "AB 01\n~x y\n", {"AB 01", "~x y"}},
        PageFileCase{"CrLf", "AB 01\r\n~x y\r\n", {"AB 01", "~x y"}},
        PageFileCase{"NoFinalLineEnd", "AB\r\nCD", {"AB", "CD"}},
        PageFileCase{"MixedLineEnds", "AB\nCD\r\nEF\n", {"AB", "CD", "EF"}},
        PageFileCase{"Empty", "", {}},
        PageFileCase{"TabInLine", "AB\nC\tD\n", {}, 2, "byte 0x09 at column 2"},
        PageFileCase{"LoneCr", "AB\nC\rD\n", {}, 2, "byte 0x0D at column 2"},
        PageFileCase{"CrAtEndWithoutLf", "AB\nCD\r", {}, 2, "0x0D"},
        PageFileCase{"NonAscii", "AB\nCD\nd\xC3\xA9j\xC3\xA0\n", {}, 3, "byte 0xC3 at column 2"},
        PageFileCase{"Del", "\x7F\n", {}, 1, "0x7F"},
        PageFileCase{"EmptyLine", "AB\n\nCD\n", {}, 2, "empty line"},
        PageFileCase{"TrailingBlankLine", "AB\nCD\n\r\n", {}, 3, "empty line"}),
    [](const testing::TestParamInfo<PageFileCase>& info) { return std::string(info.param.name); });

TEST(PageFileErrors, MissingFileNamesTheSystemReason)
{
    const auto missing = std::filesystem::temp_directory_path() / "vx7k-no-such-pages.txt";
    try {
        vx7kcli::check_page_file(missing);
        FAIL() << "a missing file was accepted";
    } catch (const vx7kcli::PageFileError& error) {
        EXPECT_EQ(error.line(), 0u);
        EXPECT_EQ(std::string(error.what()), missing.string() + ": No such file or directory");
    }
}

// A path that opens but cannot be read (a directory where the system lets
// one be opened) is the file's fault, named like a missing one.
TEST(PageFileErrors, UnreadableFileIsAPageFileErrorNamingTheFile)
{
    const auto folder = std::filesystem::temp_directory_path();
    try {
        vx7kcli::check_page_file(folder);
        FAIL() << "a folder was read as a page file";
    } catch (const vx7kcli::PageFileError& error) {
        EXPECT_EQ(error.line(), 0u);
        // Only the prefix is compared, as the reason after it depends on how the system refuses a
        // folder.
        EXPECT_EQ(std::string(error.what()).rfind(folder.string() + ": ", 0), 0u) << error.what();
    }
}

TEST(PageFileErrors, ReaderRefusesAFileChangedSinceItsCheck)
{
    const TempFile file("AB\nCD\n");
    const std::size_t pages = vx7kcli::check_page_file(file.path());

    // The check counted 2 pages. The reader gives those two, then throws on the third line instead
    // of reporting a normal end.
    file.write("AB\nCD\nEF\n");
    vx7kcli::PageReader longer(file.path(), pages);
    EXPECT_EQ(longer.next(), "AB");
    EXPECT_EQ(longer.next(), "CD");
    EXPECT_THROW(longer.next(), vx7kcli::PageFileError);

    // Here the end comes after 1 page of 2, which must also throw, or a caller would take the
    // short file as complete.
    file.write("AB\n");
    vx7kcli::PageReader shorter(file.path(), pages);
    EXPECT_EQ(shorter.next(), "AB");
    EXPECT_THROW(shorter.next(), vx7kcli::PageFileError);

    // The number of lines still agrees, so only checking the bytes again while reading can catch
    // this one.
    file.write("AB\nC\x01\n");
    vx7kcli::PageReader spoilt(file.path(), pages);
    EXPECT_EQ(spoilt.next(), "AB");
    EXPECT_THROW(spoilt.next(), vx7kcli::PageFileError);
}

// The update on a scripted line: what it refuses must stop it before the
// pack's flash is touched, and an erase that goes wrong before any page.
class FirmwareUpdate : public testing::Test {
protected:
    // Whatever port name is asked for, the link gets the scripted port.
    FirmwareUpdate() : link(battery, [this](const std::string&) { return port.share(); })
    {
        link.open_interface();
    }

    std::string written() const { return port.written(); }

    // The order of these members matters: port and battery are built before link, which is
    // constructed with them, and destroyed after it.
    testsupport::MemoryPort port;
    data::BatteryData battery;
    cellgate::BatteryVxInterface link;
    // Two pages, matching the count of 2 that the tests pass to update_firmware.
    TempFile pages{"AB\nCD\n"};
    // Milliseconds keep the tests quick. The last value is the limit that the "still going after
    // 50 ms" message quotes.
    vx7kcli::EraseTiming fast{std::chrono::milliseconds(1), std::chrono::milliseconds(5),
                              std::chrono::milliseconds(50)};
};

TEST_F(FirmwareUpdate, OtherBootloaderIsRefusedByItsVersion)
{
    port.expect("R5\r", standard_answer("005 = 200"));
    try {
        vx7kcli::update_firmware(link, pages.path(), 2, false, fast);
        FAIL() << "bootloader 200 was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "bootloader version 200 found, 201 expected: update refused");
    }
    EXPECT_TRUE(testsupport::all_answered(port));
}

TEST_F(FirmwareUpdate, DryRunStopsAfterTheBootloader)
{
    port.expect("R5\r", standard_answer("005 = 201"));
    // With the dry-run flag set, the script holds only the bootloader's answer, and the result
    // still reports the 2 pages though nothing was written.
    const vx7kcli::FlashResult result = vx7kcli::update_firmware(link, pages.path(), 2, true, fast);
    EXPECT_EQ(result.pages, 2u);
    EXPECT_FALSE(result.written);
    EXPECT_TRUE(testsupport::all_answered(port));
}

TEST_F(FirmwareUpdate, EraseThatNeverStartsWritesNoPage)
{
    // feed queues answers without tying them to a command, so the test does not depend on how
    // often the update asks for the count.
    port.feed(standard_answer("005 = 201") + standard_answer("Start to erase flash"));
    for (int i = 0; i < 1000; ++i)
        port.feed(standard_answer("Erased sectors: 0"));
    // The inner catch checks the text and rethrows, so that the outer macro still sees the
    // exception and its type.
    EXPECT_THROW(
        {
            try {
                vx7kcli::update_firmware(link, pages.path(), 2, false, fast);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "flash erase made no progress (0 sectors erased): update abandoned");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(written().find("FLASH->WRITE_PAGE"), std::string::npos) << written();
}

TEST_F(FirmwareUpdate, EraseThatNeverSettlesFailsAtTheLimit)
{
    port.feed(standard_answer("005 = 201") + standard_answer("Start to erase flash"));
    // The count differs at each reading (1, 2, 3 and so on), so it never looks settled and the
    // time limit has to end the wait.
    for (int i = 1; i <= 5000; ++i)
        port.feed(standard_answer("Erased sectors: " + std::to_string(i)));
    std::vector<std::int64_t> shown;
    vx7kcli::FlashProgress progress;
    progress.erase = [&shown](std::int64_t erased) { shown.push_back(erased); };
    try {
        vx7kcli::update_firmware(link, pages.path(), 2, false, fast, progress);
        FAIL() << "an erase that kept growing was taken as finished";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("flash erase still going after 50 ms"), std::string::npos)
            << error.what();
    }
    // front() on an empty vector is undefined, so the test must stop here if no progress was
    // shown.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 1);
    EXPECT_EQ(written().find("FLASH->WRITE_PAGE"), std::string::npos) << written();
}

}  // namespace
