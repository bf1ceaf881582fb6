// SPDX-License-Identifier: Apache-2.0
// The service procedures on a scripted in-memory line: the page image they
// send, the erase wait, what a failure says of the pack, stop requests, log
// completeness and the checks made before anything is sent.
#include "cellgate/procedures.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "cellgate/log_arrivals.hpp"
#include "cellgate/page_image.hpp"
#include "frame/battery_data.hpp"
#include "tellwire/errors.hpp"
#include "testsupport/memory_port.hpp"

namespace {

using testsupport::standard_answer;

// Reads the content through a stream, with no file behind it; the name serves as the source's name
// in messages, which is why the failures below begin with "pages.txt".
cellgate::PageImage image_of(const std::string& content, const std::string& name = "pages.txt")
{
    std::istringstream in(content);
    return cellgate::PageImage::read(in, name);
}

// Runs a cursor of its own from the first page until next() gives nullopt, so it can be called
// again, or from several threads, on one image.
std::vector<std::string> pages_of(const cellgate::PageImage& image)
{
    std::vector<std::string> pages;
    cellgate::PageImage::Cursor cursor = image.cursor();
    while (std::optional<std::string> page = cursor.next())
        pages.push_back(*page);
    return pages;
}

// Returns the message of whatever std::exception the run throws. A run that returns normally is
// recorded as a test failure here, and the empty string handed back lets the caller's own
// comparison go on. ADD_FAILURE is used because FAIL returns without a value and so cannot stand
// in a function that returns one.
template <typename Run>
std::string failure_of(Run run)
{
    try {
        run();
    } catch (const std::exception& error) {
        return error.what();
    }
    ADD_FAILURE() << "it did not fail";
    return {};
}

// An empty `pages` marks a source that must be refused; `bad_line` and `reason` are looked at only
// then.
struct PageSourceCase {
    const char* name;
    std::string content;
    std::vector<std::string> pages;  // when the source is good
    std::size_t bad_line = 0;        // else the line at fault (0: the source as a whole)
    const char* reason = "";
};

class PageSource : public testing::TestWithParam<PageSourceCase> {};

TEST_P(PageSource, IsCheckedWholeAndHandsOutExactlyItsPages)
{
    const PageSourceCase& c = GetParam();
    // A good case checks the count as well as the pages, since pages() is what an update reports
    // as its total before a page has been handed out.
    if (!c.pages.empty()) {
        const cellgate::PageImage image = image_of(c.content);
        EXPECT_EQ(image.pages(), c.pages.size());
        EXPECT_EQ(pages_of(image), c.pages);
        return;
    }
    try {
        image_of(c.content);
        FAIL() << "accepted a bad source";
    } catch (const cellgate::PageFileError& error) {
        EXPECT_EQ(error.line(), c.bad_line);
        const std::string where = c.bad_line == 0 ? "pages.txt: " : "pages.txt:" + std::to_string(c.bad_line) + ": ";
        // rfind with position 0 can match only at the very start, so this is a test for a prefix.
        EXPECT_EQ(std::string(error.what()).rfind(where, 0), 0u) << error.what();
        EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PageSource,
    testing::Values(
        PageSourceCase{"Lf", "AB 01\n~x y\n", {"AB 01", "~x y"}},
        PageSourceCase{"CrLf", "AB 01\r\n~x y\r\n", {"AB 01", "~x y"}},
        PageSourceCase{"NoFinalLineEndIsACutFile", "AB\r\nCD", {}, 2, "no line end after the last page"},
        PageSourceCase{"MixedLineEnds", "AB\nCD\r\nEF\n", {"AB", "CD", "EF"}},
        PageSourceCase{"Empty", "", {}, 0, "no pages: nothing to write"},
        PageSourceCase{"TabInLine", "AB\nC\tD\n", {}, 2, "byte 0x09 at column 2"},
        PageSourceCase{"LoneCr", "AB\nC\rD\n", {}, 2, "byte 0x0D at column 2"},
        PageSourceCase{"CrAtEndWithoutLf", "AB\nCD\r", {}, 2, "0x0D"},
        PageSourceCase{"NonAscii", "AB\nCD\nd\xC3\xA9j\xC3\xA0\n", {}, 3, "byte 0xC3 at column 2"},
        PageSourceCase{"Del", "\x7F\n", {}, 1, "0x7F"},
        PageSourceCase{"EmptyLine", "AB\n\nCD\n", {}, 2, "empty line"},
        PageSourceCase{"TrailingBlankLine", "AB\nCD\n\r\n", {}, 3, "empty line"}),
    [](const testing::TestParamInfo<PageSourceCase>& info) { return std::string(info.param.name); });

TEST(PageImage, IsAPrivateCopyThatOutlivesItsSourceAndServesSeveralCursors)
{
    const QTemporaryDir dir;
    const std::filesystem::path path = dir.filePath(QStringLiteral("pages.txt")).toStdString();
    std::ofstream(path, std::ios::binary) << "AB\r\nCD\n";
    const cellgate::PageImage image = cellgate::PageImage::read(path.string());
    // Rewriting in place reaches even a reader that still holds the file open, which removal alone
    // would not: on Unix an open file keeps its content after its name is gone. Both are done so
    // that neither an open file nor a second look at the path could yield AB and CD.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "XX\nYY\nZZ\n";  // rewritten in place
    std::filesystem::remove(path);

    // The two cursors are stepped in turn, and the first runs to its end before the second asks
    // for its last page. With a shared position the second would get nullopt there instead of CD.
    cellgate::PageImage::Cursor first = image.cursor();
    cellgate::PageImage::Cursor second = image.cursor();
    EXPECT_EQ(first.next(), "AB");
    EXPECT_EQ(second.next(), "AB");
    EXPECT_EQ(first.next(), "CD");
    EXPECT_EQ(first.next(), std::nullopt);
    EXPECT_EQ(second.next(), "CD");
    // The digest is of the pages, not of the source's line ends.
    EXPECT_EQ(image.sha256(), image_of("AB\nCD\n").sha256());
    // The fixed value is the SHA-256 of "AB\nCD\n", which pins the form that is digested: each
    // page followed by one LF, although the first line of this source ended in CR LF.
    EXPECT_EQ(image.sha256(), "8add794044f09fda7a3b1b89f2bfef0e1993aaa5955c2208b95440d59c919d09");
}

// Several ports updated at once each run a cursor of the one image.
TEST(PageImage, CursorsOnSeveralThreadsEachGetEveryPage)
{
    std::string source;
    std::vector<std::string> pages;
    // The padding makes lengths vary, so that a cursor reading from a wrong offset gives a wrong
    // page: page 96 carries 96 letters, page 97 none, page 98 one.
    for (int i = 0; i < 20000; ++i) {
        pages.push_back("PAGE " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'x'));
        source += pages.back() + "\n";
    }
    const cellgate::PageImage image = image_of(source);
    // Sized before the threads start and not resized after, so the reference each thread holds
    // stays valid and each writes only its own element.
    std::vector<std::vector<std::string>> read(4);
    std::vector<std::thread> threads;
    for (auto& into : read)
        threads.emplace_back([&image, &into] { into = pages_of(image); });
    // The results may be read only after the joins. Destroying a thread that is still joinable
    // would also end the whole test program.
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& each : read)
        EXPECT_EQ(each, pages);
}

TEST(PageImage, UnreadableSourcesNameTheSystemReason)
{
    const auto missing = std::filesystem::temp_directory_path() / "vx7k-no-such-pages.txt";
    try {
        cellgate::PageImage::read(missing.string());
        FAIL() << "a missing file was accepted";
    } catch (const cellgate::PageFileError& error) {
        // The whole message is compared: the path as it was given, then the system's own words,
        // with no line number since no line was read.
        EXPECT_EQ(std::string(error.what()), missing.string() + ": No such file or directory");
    }
    // A folder opens where the system lets it, but cannot be read.
    const auto folder = std::filesystem::temp_directory_path().string();
    try {
        cellgate::PageImage::read(folder);
        FAIL() << "a folder was read as a page file";
    } catch (const cellgate::PageFileError& error) {
        EXPECT_EQ(error.line(), 0u);
        EXPECT_EQ(std::string(error.what()).rfind(folder + ": ", 0), 0u) << error.what();
    }
}

// sha256sum of "AB\nCD\n".
const std::string WHOLE_SHA256 = "8add794044f09fda7a3b1b89f2bfef0e1993aaa5955c2208b95440d59c919d09";

// toHex writes small letters, the form the expected digests in this test are written in.
std::string sha256_of(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// An empty `refused` means that the source must be taken; otherwise it is a piece of the message
// the reading must fail with. With no digests the source is read unchecked.
struct DigestCase {
    const char* name;
    std::string content;
    std::vector<std::string> digests;  // each from --sha256; "=" stands for the content's own
    std::string refused = "";          // in the message; empty: taken
};

class Digest : public testing::TestWithParam<DigestCase> {};

TEST_P(Digest, MustMatchTheSourcesBytesAndLetsACheckedCutFileBy)
{
    const DigestCase& c = GetParam();
    std::vector<cellgate::ExpectedDigest> digests;
    // "=" is worked out from the case's own content, so a matching digest need not be written by
    // hand for each kind of line end; any other text is passed on as it stands, even when it is no
    // digest at all.
    for (const std::string& digest : c.digests)
        digests.push_back({.sha256 = digest == "=" ? sha256_of(c.content) : digest, .from = "--sha256"});
    std::istringstream in(c.content);
    if (c.refused.empty()) {
        const cellgate::PageImage image = cellgate::PageImage::read(in, "pages.txt", digests);
        // Every case that is taken holds these two pages, whatever its line ends, so a new
        // accepted case must keep to AB and CD.
        EXPECT_EQ(pages_of(image), (std::vector<std::string>{"AB", "CD"}));
        // source_sha256() covers the bytes as they came, line ends included, unlike sha256(),
        // which covers the pages. For "AB\r\nCD\r\n" the two differ.
        EXPECT_EQ(image.source_sha256(), sha256_of(c.content));
        // checked_against() stays empty when no digest was given, so an unchecked image can be
        // told from a checked one.
        EXPECT_EQ(image.checked_against(), c.digests.empty() ? "" : "--sha256");
        return;
    }
    EXPECT_NE(failure_of([&] { cellgate::PageImage::read(in, "pages.txt", digests); }).find(c.refused),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, Digest,
    testing::Values(
        DigestCase{"NoneGiven", "AB\r\nCD\r\n", {}},
        DigestCase{"Matching", "AB\r\nCD\r\n", {"="}},
        DigestCase{"MatchingInCapitals", "AB\nCD\n", {"8ADD794044F09FDA7A3B1B89F2BFEF0E1993AAA5955C2208B95440D59C919D09"}},
        // The digest is of the bytes, not of the pages: CR LF is not LF.
        DigestCase{"OfTheSameLinesWithOtherLineEnds", "AB\r\nCD\r\n", {WHOLE_SHA256},
                   "the digest " + WHOLE_SHA256.substr(0, 16) + "..."},
        DigestCase{"Wrong", "AB\nCD\n", {std::string(64, '0')},
                   "SHA-256 does not match --sha256 (the file's is 8add794044f09fda..., the digest 0000000000000000...)"},
        DigestCase{"NotADigest", "AB\nCD\n", {"8add79"}, "--sha256 is no SHA-256: 64 hex digits expected"},
        DigestCase{"CutFileChecked", "AB\nCD", {"="}},
        DigestCase{"CutFileUnchecked", "AB\nCD", {}, "pages.txt:2: no line end after the last page"},
        DigestCase{"CutFileOfAnotherDigest", "AB\nCD", {WHOLE_SHA256}, "does not match"}),
    [](const testing::TestParamInfo<DigestCase>& info) { return std::string(info.param.name); });

// With no digest passed in, the reading looks for a file of the same path with ".sha256" added and
// picks the line that names the page file.
TEST(Digest, BesideTheFileIsFoundByTheFilesName)
{
    const QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("fw.pages")).toStdString();
    const std::string beside = path + ".sha256";
    std::ofstream(path, std::ios::binary) << "AB\nCD\n";
    // Each call replaces the former content. The stream is a temporary, closed at the end of the
    // statement, so the bytes are on disk before the next read.
    const auto digest_file = [&](const std::string& content) { std::ofstream(beside, std::ios::binary) << content; };

    // The first line names another file and must be passed over, though its digest comes first.
    // The second matches in spite of its folder and of the "*" that sha256sum writes for binary
    // mode: only the last part of the path, fw.pages, counts.
    digest_file(std::string(64, 'f') + "  other.pages\n" + WHOLE_SHA256 + " *dist/fw.pages\n");
    const cellgate::PageImage image = cellgate::PageImage::read(path);
    EXPECT_EQ(image.checked_against(), "fw.pages.sha256");
    // Both, where a digest is given as well.
    EXPECT_EQ(cellgate::PageImage::read(path, {{.sha256 = WHOLE_SHA256, .from = "--sha256"}}).checked_against(),
              "--sha256 and fw.pages.sha256");

    // Now the right name carries a wrong digest, so the file that was taken above must be refused.
    digest_file(std::string(64, 'f') + "  fw.pages\n");
    EXPECT_NE(failure_of([&] { cellgate::PageImage::read(path); }).find("does not match fw.pages.sha256 (the file's is 8add794044f09fda..., the digest ffffffffffffffff...)"), std::string::npos);
    // A digest file that does not name the page file is an error. Reading on as if no digest file
    // were there would let an unchecked image pass unnoticed.
    digest_file(WHOLE_SHA256 + "  other.pages\n");
    EXPECT_EQ(failure_of([&] { cellgate::PageImage::read(path); }), beside + ": holds no digest of fw.pages");
    digest_file("\n" + WHOLE_SHA256 + " fw.pages\n");
    EXPECT_NE(failure_of([&] { cellgate::PageImage::read(path); }).find(beside + ":2: not a line of sha256sum"),
              std::string::npos);
}

// A battery interface on a scripted line, with its port opened.
class OnLine : public testing::Test {
protected:
    // The opener ignores the port name and settings it is handed and shares the scripted line.
    // Members are built in the order they are declared, so `port` and `record` must stay above
    // `battery`, which is given both.
    OnLine() : battery(record, [this](const std::string&, const config::LineSettings&) { return port.share(); })
    {
        battery.open_interface();
    }

    // The command lines sent so far, run together in order, each with its CR; tests compare it
    // whole to show that nothing else went out.
    std::string written() const { return port.written(); }

    testsupport::MemoryPort port;
    data::BatteryData record;
    cellgate::BatteryVxInterface battery;
    // Short times, so that a wait that has to run out does so quickly. The last is the limit on
    // the whole erase, which a failure quotes as 50 ms.
    cellgate::EraseTiming fast{std::chrono::milliseconds(1), std::chrono::milliseconds(5),
                               std::chrono::milliseconds(50)};
};

using FirmwareUpdate = OnLine;

// The script of a pack that takes an update of the one page AB.
void takes_one_page(testsupport::MemoryPort& port)
{
    // Each answer is tied to the command it belongs to, in the order of an update. The R5 that
    // comes first is not part of this script: callers add it themselves, with the version they
    // want.
    port.expect("FLASH->ERASE\r", standard_answer("Start to erase flash"));
    port.expect("FLASH->ERASED_PAGE\r", standard_answer("Erased sectors: 64 of 64"));
    port.expect("FLASH->WRITE_PAGE AB\r", standard_answer("Flash Page Values Saved"));
    port.expect("RESET\r", "WAIT FOR SYSTEM RESTART...\r");
}

// `refusal` is the whole message expected, not a piece of it.
struct BootloaderCase {
    const char* name;
    const char* answer;
    const char* refusal;  // empty: the update goes on
};

class BootloaderOfAnUpdate : public OnLine, public testing::WithParamInterface<BootloaderCase> {};

// Judged by the update itself, before the erase, on the number the pack sent.
TEST_P(BootloaderOfAnUpdate, IsJudgedBeforeTheErase)
{
    const BootloaderCase& c = GetParam();
    port.expect("R5\r", standard_answer(c.answer));
    if (*c.refusal != '\0') {
        EXPECT_EQ(failure_of([&] { cellgate::update_firmware(battery, image_of("AB\n"), false, fast); }), c.refusal);
        // R5 alone on the line shows that the refusal came before the erase, while the pack still
        // had its firmware.
        EXPECT_EQ(written(), "R5\r");
        return;
    }
    takes_one_page(port);
    const cellgate::UpdateResult result = cellgate::update_firmware(battery, image_of("AB\n"), false, fast);
    EXPECT_TRUE(result.written);
    // The version is compared as a number: the answer "005 = 0201" is 201 and is accepted, where a
    // comparison of texts would refuse it.
    EXPECT_EQ(result.bootloader_version, 201);
    // A script that was used up shows that the erase, the page and the RESET all went out;
    // `written` alone would rest on the procedure's own word.
    EXPECT_TRUE(testsupport::all_answered(port));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, BootloaderOfAnUpdate,
    testing::Values(BootloaderCase{"Older", "005 = 200", "bootloader version 200 found, 201 expected: update refused"},
                    BootloaderCase{"Newer", "005 = 202", "bootloader version 202 found, 201 expected: update refused"},
                    BootloaderCase{"ExpectedWithALeadingZero", "005 = 0201", ""}),
    [](const testing::TestParamInfo<BootloaderCase>& info) { return std::string(info.param.name); });

TEST_F(FirmwareUpdate, PrivateCopyCutAndRemovedFromTheTemporaryFolderAfterTheEraseChangesNothing)
{
    // A temporary folder of the test's own, for a cleaner that empties it.
    const QTemporaryDir temporary;
    // qgetenv gives a null array for a variable that is not set, which differs from one set to
    // nothing. The restore below needs that to choose between unsetting and setting.
    const QByteArray held = qgetenv("TMPDIR");
    // The folder is switched only while the image is read, so that any temporary file the image
    // makes lands where this test can empty it without touching other programs' files.
    qputenv("TMPDIR", temporary.path().toLocal8Bit());
    const cellgate::PageImage image = image_of("AB\n");
    held.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", held);
    port.expect("R5\r", standard_answer("005 = 201"));
    takes_one_page(port);
    const cellgate::Context context{.progress = [&](const cellgate::Progress& p) {
        // The Erase reports come after the image was read and before its page is sent, so the page
        // must be handed out after the folder has been emptied.
        if (p.phase != cellgate::Phase::Erase)
            return;
        std::error_code kept;  // a file that is open for no one else stays
        // Cutting comes before removing for a reason: an open file would survive the loss of its
        // name, but a cut to 0 bytes takes the content from every holder. The calls take an error
        // code, so a file that cannot be touched does not throw out of the progress callback.
        for (const auto& entry : std::filesystem::directory_iterator(temporary.path().toStdString())) {
            std::filesystem::resize_file(entry.path(), 0, kept);  // cut, then removed
            std::filesystem::remove_all(entry.path(), kept);
        }
    }};
    // The script answers only "FLASH->WRITE_PAGE AB", so a page lost or changed by the emptying
    // would not pass.
    EXPECT_TRUE(cellgate::update_firmware(battery, image, false, fast, context).written);
    EXPECT_TRUE(testsupport::all_answered(port));
}

// A stop nobody is there to follow up (a hangup) stops an update before its
// erase, as any stop does, and never after it.
struct UnattendedCase {
    // `erased` tells which side of the erase the stop falls on: true means that the update must
    // run to its end in spite of the stop.
    const char* name;
    cellgate::Phase from;  // the stop is asked from this phase's report of `done` on
    std::size_t done;
    bool erased;
};

class UnattendedStop : public OnLine, public testing::WithParamInterface<UnattendedCase> {};

TEST_P(UnattendedStop, EndsAnUpdateOnlyBeforeItsErase)
{
    port.expect("R5\r", standard_answer("005 = 201"));
    // The cases that stop early get no script beyond R5, since nothing further may be sent.
    if (GetParam().erased)
        takes_one_page(port);
    bool asked = false;
    cellgate::Context context{
        .progress =
            [&](const cellgate::Progress& p) {
                // Once set, the request holds: the reports that follow do not match the case any
                // more and must not take it back.
                asked = asked || (p.phase == GetParam().from && p.done == GetParam().done);
            },
        .cancel_unattended = [&] { return asked; },
    };
    // The battery keeps a stop check of its own, so it is given the context's as well; both then
    // follow the same request. Only cancel_unattended is set here, not cancel, and that difference
    // is what lets the update go on after its erase.
    battery.set_cancel_check(context.stop_check());
    if (GetParam().erased) {
        EXPECT_TRUE(cellgate::update_firmware(battery, image_of("AB\n"), false, fast, context).written);
        EXPECT_TRUE(testsupport::all_answered(port));
        return;
    }
    EXPECT_THROW(cellgate::update_firmware(battery, image_of("AB\n"), false, fast, context), cellgate::Cancelled);
    EXPECT_EQ(written(), "R5\r");
}

// The 64 is the count in the script's "Erased sectors: 64 of 64", so the second case asks for its
// stop at the last erase report; if the script's count changes, this one must follow. The third
// asks after the erase but before a page has gone out, when stopping would leave the pack without
// firmware.
INSTANTIATE_TEST_SUITE_P(
    Phases, UnattendedStop,
    testing::Values(UnattendedCase{"AfterTheBootloader", cellgate::Phase::Bootloader, 1, false},
                    UnattendedCase{"DuringTheErase", cellgate::Phase::Erase, 64, true},
                    UnattendedCase{"BeforeTheFirstPage", cellgate::Phase::Write, 0, true}),
    [](const testing::TestParamInfo<UnattendedCase>& info) { return std::string(info.param.name); });

// The image is counted and the bootloader judged as in a real update, so `pages` is 2 while
// `written` stays false. R5 is the whole script: an erase would find no answer.
TEST_F(FirmwareUpdate, DryRunStopsAfterTheBootloader)
{
    port.expect("R5\r", standard_answer("005 = 201"));
    const cellgate::UpdateResult result = cellgate::update_firmware(battery, image_of("AB\nCD\n"), true, fast);
    EXPECT_EQ(result.pages, 2u);
    EXPECT_FALSE(result.written);
    EXPECT_TRUE(testsupport::all_answered(port));
}

TEST_F(FirmwareUpdate, ReportedTotalEndsTheEraseAtOnceAndOneLostAnswerIsAskedAgain)
{
    port.expect("R5\r", standard_answer("005 = 201"));
    port.expect("FLASH->ERASE\r", standard_answer("Start to erase flash"));
    port.expect("FLASH->ERASED_PAGE\r", standard_answer("Erased sectors: 12 of 64"));
    port.expect("FLASH->ERASED_PAGE\r", "");  // lost
    // One short of the total is not done.
    port.expect("FLASH->ERASED_PAGE\r", standard_answer("Erased sectors: 63 of 64"));
    // Here done equals total, which ends the wait without the count having to stand still first.
    port.expect("FLASH->ERASED_PAGE\r", standard_answer("Erased sectors: 64 of 64"));
    port.expect("FLASH->WRITE_PAGE AB\r", standard_answer("Flash Page Values Saved"));
    port.expect("RESET\r", "WAIT FOR SYSTEM RESTART...\r");
    std::vector<cellgate::Progress> erase;
    const cellgate::Context context{.progress = [&](const cellgate::Progress& p) {
        if (p.phase == cellgate::Phase::Erase)
            erase.push_back(p);
    }};
    // A settle period far longer than the test: only the total can end the wait.
    const cellgate::EraseTiming timing{std::chrono::milliseconds(1), std::chrono::hours(1), std::chrono::hours(1)};
    const cellgate::UpdateResult result = cellgate::update_firmware(battery, image_of("AB\n"), false, timing, context);
    EXPECT_TRUE(result.written);
    EXPECT_EQ(result.erased_sectors, 64);
    // Four questions give three reports, for 12, 63 and 64 sectors: the lost answer has no count
    // to report.
    ASSERT_EQ(erase.size(), 3u);
    EXPECT_EQ(erase.back().done, 64u);
    EXPECT_EQ(erase.back().total, 64u);
    EXPECT_TRUE(testsupport::all_answered(port));
}

TEST_F(FirmwareUpdate, TwoLostEraseAnswersInARowFailAndSayTheFlashIsErased)
{
    // Only one count is fed, so the two questions after it go unanswered. A single loss is
    // forgiven, as in the test above; the second in a row ends the update.
    port.feed(standard_answer("005 = 201") + standard_answer("Start to erase flash") +
              standard_answer("Erased sectors: 3"));
    const std::string message = failure_of([&] { cellgate::update_firmware(battery, image_of("AB\n"), false, fast); });
    EXPECT_EQ(message,
              "the flash erase had begun and the update stopped before the first page (erased_flash_sectors - "
              "no match found: no answer to FLASH->ERASED_PAGE within 1 s). The pack has no working firmware until "
              "an update completes: run the update again.");
    EXPECT_EQ(written().find("FLASH->WRITE_PAGE"), std::string::npos) << written();
}

TEST_F(FirmwareUpdate, LostAnswerToTheEraseStillSaysThePackMayBeErasing)
{
    // Without an answer nobody can tell whether the pack took the command, so the message says
    // that the erase may have begun, not that it had, and still calls for a new update.
    port.feed(standard_answer("005 = 201"));  // FLASH->ERASE goes unanswered
    EXPECT_EQ(failure_of([&] { cellgate::update_firmware(battery, image_of("AB\n"), false, fast); }),
              "the flash erase was asked for and may have begun (erase_flash - no match found: no answer to "
              "FLASH->ERASE within 1 s). The pack has no working firmware until an update completes: run the update "
              "again.");
    // The erase is asked for once: a lost answer to it is not followed by a second FLASH->ERASE,
    // nor by a question about its progress.
    EXPECT_EQ(written(), "R5\rFLASH->ERASE\r");
}

TEST_F(FirmwareUpdate, EraseThatNeverStartsWritesNoPage)
{
    port.feed(standard_answer("005 = 201") + standard_answer("Start to erase flash"));
    // Plenty of answers, so that the line does not fall silent first; a lost answer would end the
    // update with another message. A count that stands still at 0 must not be taken for an erase
    // that has settled.
    for (int i = 0; i < 1000; ++i)
        port.feed(standard_answer("Erased sectors: 0"));
    EXPECT_NE(failure_of([&] { cellgate::update_firmware(battery, image_of("AB\n"), false, fast); })
                  .find("(flash erase made no progress (0 sectors erased))"),
              std::string::npos);
    EXPECT_EQ(written().find("FLASH->WRITE_PAGE"), std::string::npos) << written();
}

TEST_F(FirmwareUpdate, EraseThatNeverSettlesFailsAtTheLimit)
{
    port.feed(standard_answer("005 = 201") + standard_answer("Start to erase flash"));
    // The count grows by one with each answer and names no total, so neither a total reached nor a
    // count that stands still can end the wait, and only the 50 ms limit is left.
    for (int i = 1; i <= 5000; ++i)
        port.feed(standard_answer("Erased sectors: " + std::to_string(i)));
    EXPECT_NE(failure_of([&] { cellgate::update_firmware(battery, image_of("AB\n"), false, fast); })
                  .find("flash erase still going after 50 ms"),
              std::string::npos);
    EXPECT_EQ(written().find("FLASH->WRITE_PAGE"), std::string::npos) << written();
}

TEST_F(FirmwareUpdate, RefusedPageNamesThePageReachedAndKeepsTheErrorsType)
{
    port.feed(standard_answer("005 = 201") + standard_answer("Start to erase flash") +
              standard_answer("Erased sectors: 8 of 8") + standard_answer("Flash Page Values Saved") +
              standard_answer("Flash Page Write Error"));
    try {
        cellgate::update_firmware(battery, image_of("AB\nCD\nEF\n"), false, fast);
        FAIL() << "a refused page was taken";
    } catch (const cellgate::Cancelled&) {
        FAIL() << "a refusal is no stop request";
    } catch (const tellwire::Error& error) {
        // The text is widened with the state of the pack, but the exception must still be caught
        // as a tellwire::Error, since callers tell failures apart by type. One page was saved, so
        // the refused one is page 2 of 3.
        EXPECT_STREQ(error.what(),
                     "the flash was erased and the update stopped at page 2 of 3 (write_flash_sector - no match "
                     "found: the pack answered 'Flash Page Write Error' to page 2 of 3). The pack has no working "
                     "firmware until an update completes: run the update again.");
    }
    // Neither the page after the refused one nor the RESET may go out: a restart would start an
    // image that is not whole.
    EXPECT_EQ(written().find("FLASH->WRITE_PAGE EF"), std::string::npos);
    EXPECT_EQ(written().find("RESET"), std::string::npos);
}

// Every page confirmed, then the RESET: once it has gone out, the update
// has completed whatever the pack answers; only a line that fails under it,
// which may not have sent it, leaves the update failed.
struct RestartCase {
    // `unanswered` is looked at only when `completed` is true, because a failed update throws and
    // returns no result.
    const char* name;
    std::string answer;   // to RESET
    bool line_fails;      // under the RESET's write
    bool completed;
    bool unanswered;
};

// GoogleTest finds this by argument-dependent lookup and shows the case by its name; without it a
// struct like this one is printed as raw bytes.
void PrintTo(const RestartCase& c, std::ostream* out)
{
    *out << c.name;
}

class Restart : public OnLine, public testing::WithParamInterface<RestartCase> {};

TEST_P(Restart, CompletesTheUpdateOnceItHasGoneOut)
{
    const RestartCase& c = GetParam();
    // Everything up to the second page is the same in each case; the case's own answer comes last
    // and so meets the RESET.
    port.feed(standard_answer("005 = 201") + standard_answer("Start to erase flash") +
              standard_answer("Erased sectors: 8 of 8") + standard_answer("Flash Page Values Saved") +
              standard_answer("Flash Page Values Saved") + c.answer);
    const cellgate::Context context{.progress = [&](const cellgate::Progress& p) {
        // The Reset phase reports 0 done before the line goes out, so the failure is armed for the
        // RESET's own write. Armed any earlier, it would hit a page and lead to a different
        // message.
        if (c.line_fails && p.phase == cellgate::Phase::Reset && p.done == 0)
            port.fail_next_write("memory port: the line went away");
    }};
    if (!c.completed) {
        // Unlike a stop among the pages, this does not say that the pack has no working firmware:
        // both pages are in, and only the restart is in doubt.
        EXPECT_EQ(failure_of([&] { cellgate::update_firmware(battery, image_of("AB\nCD\n"), false, fast, context); }),
                  "all 2 pages were written, but the pack did not confirm its restart (memory port: the line went "
                  "away: the line went away at RESET). Restart the pack, then identify it to see its firmware.");
        return;
    }
    const cellgate::UpdateResult result = cellgate::update_firmware(battery, image_of("AB\nCD\n"), false, fast, context);
    EXPECT_TRUE(result.written);
    EXPECT_EQ(result.restart_unanswered, c.unanswered);
    EXPECT_NE(written().find("FLASH->WRITE_PAGE CD\rRESET\r"), std::string::npos) << written();
}

// Silence and COMMAND ERROR end alike, as written with the restart unanswered: the RESET has gone
// out, and the answer cannot undo the pages. A write that fails is different, since the command
// may never have reached the pack.
INSTANTIATE_TEST_SUITE_P(
    Answers, Restart,
    testing::Values(RestartCase{"Confirmed", "WAIT FOR SYSTEM RESTART...\r", false, true, false},
                    RestartCase{"NotAnswered", "", false, true, true},
                    RestartCase{"AnsweredWithSomethingElse", "COMMAND ERROR\r", false, true, true},
                    RestartCase{"LineGoneUnderIt", "", true, false, false}),
    [](const testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

// A stop asked for once page `stop_after` is confirmed.
cellgate::Context stopping_after(cellgate::BatteryVxInterface& battery, std::size_t stop_after,
                                 std::shared_ptr<std::atomic<bool>> stop)
{
    cellgate::Context context;
    // Both callbacks hold the shared flag by value, so it lives as long as any copy of the context
    // or of the battery's check, well after this function has returned.
    context.cancel = [stop] { return stop->load(); };
    context.progress = [stop, stop_after](const cellgate::Progress& p) {
        if (p.phase == cellgate::Phase::Write && p.done == stop_after)
            *stop = true;
    };
    // The battery has its own copy of the check. It reads the same flag, so a stop set by the
    // progress callback is seen on both sides at once.
    battery.set_cancel_check(context.cancel);
    return context;
}

TEST_F(FirmwareUpdate, StopDuringTheTransferComesBetweenPagesAndSaysWhereItStopped)
{
    // One page is confirmed and nothing is fed for the second, so an update that overlooked the
    // stop would fail for want of an answer, not with Cancelled.
    port.feed(standard_answer("005 = 201") + standard_answer("Start to erase flash") +
              standard_answer("Erased sectors: 8 of 8") + standard_answer("Flash Page Values Saved"));
    const cellgate::Context context = stopping_after(battery, 1, std::make_shared<std::atomic<bool>>(false));
    try {
        cellgate::update_firmware(battery, image_of("AB\nCD\nEF\n"), false, fast, context);
        FAIL() << "the stop was not taken";
    } catch (const cellgate::Cancelled& error) {
        // The stop is set as page 1 is confirmed and taken before page 2 is sent, so the message
        // names page 2, the one that was due next.
        EXPECT_EQ(std::string(error.what()).rfind("the flash was erased and the update stopped at page 2 of 3 "
                                                  "(stopped on request). The pack has no working firmware",
                                                  0),
                  0u)
            << error.what();
    }
    EXPECT_EQ(written(), "R5\rFLASH->ERASE\rFLASH->ERASED_PAGE\rFLASH->WRITE_PAGE AB\r");
}

TEST_F(FirmwareUpdate, StopAfterTheLastPageStillLetsResetStartTheImage)
{
    // With an image of one page, the stop comes when the last page is confirmed. Stopping there
    // would leave a complete image not started, so the RESET still goes out and the update counts
    // as written.
    port.feed(standard_answer("005 = 201") + standard_answer("Start to erase flash") +
              standard_answer("Erased sectors: 8 of 8") + standard_answer("Flash Page Values Saved") +
              "WAIT FOR SYSTEM RESTART...\r");
    const cellgate::Context context = stopping_after(battery, 1, std::make_shared<std::atomic<bool>>(false));
    EXPECT_TRUE(cellgate::update_firmware(battery, image_of("AB\n"), false, fast, context).written);
    EXPECT_TRUE(written().ends_with("FLASH->WRITE_PAGE AB\rRESET\r")) << written();
}

using LogDownload = OnLine;

TEST_F(LogDownload, NamesTheRecordsThatCameEmptyOrCutOffAndKeepsEveryByte)
{
    port.expect("EXIT\r", standard_answer("REMOTE MODE is OFF"));
    port.expect("TRACE OFF\r", standard_answer("TRACE MODE is OFF"));
    // The last record is in sector 031, so the oldest one follows it around the ring: 31 + 1 wraps
    // to 0, and the reads are expected from LOGREAD0 up to LOGREAD31.
    port.expect("LOG\r", standard_answer("LAST RECORD SECTOR, NUM: 031,0003"));
    std::string expected;
    for (int record = 0; record < 32; ++record) {
        std::string bytes = "REC" + std::to_string(record) + "\r\n";
        if (record == 3)
            bytes.clear();  // timed out
        if (record == 17)
            bytes = "REC17-PART";  // no line end before the timeout
        // Tied to its own command, each answer comes only if the records are asked for in this
        // order and once each.
        port.expect("LOGREAD" + std::to_string(record) + "\r", bytes);
        // The cut record's bytes are expected too: the download keeps "REC17-PART" and only names
        // the record as missing.
        expected += bytes;
    }
    std::vector<int> told;
    std::string told_bytes;
    const cellgate::LogDownload download =
        cellgate::download_log(battery, {}, [&](int record, std::string_view bytes) {
            told.push_back(record);
            told_bytes += bytes;
        });
    // The returned bytes and those handed to the callback are checked separately, since a caller
    // may save the log as it arrives and must end up with the same content.
    EXPECT_EQ(download.bytes, expected);
    EXPECT_EQ(download.missing, (std::vector<int>{3, 17}));
    EXPECT_EQ(download.missing_text(), "records 3 and 17 did not arrive whole (empty or cut off)");
    // Each record as it came, in order, whether whole or not.
    EXPECT_EQ(told.size(), 32u);
    EXPECT_EQ(told.front(), 0);
    EXPECT_EQ(told.back(), 31);
    EXPECT_EQ(told_bytes, expected);
}

// A download that ended early: what came, and every record still due after
// the last one, around the ring's end.
TEST(LogArrivals, NameEveryRecordThatDidNotComeWhole)
{
    cellgate::LogArrivals arrivals(false);
    EXPECT_TRUE(arrivals.so_far().missing.empty());  // where the log begins is not known yet
    // The first arrival fixes where the log begins. From 30 on, the order around the ring of 32 is
    // 30, 31, 0, 1 and so on to 29.
    arrivals.arrived(30, "REC30\r\n");
    arrivals.arrived(31, "REC31-PART");
    const cellgate::LogDownload cut = arrivals.so_far();
    EXPECT_EQ(cut.bytes, "REC30\r\nREC31-PART");
    // Record 31 came but was cut, so it counts as missing and stands first; 0 to 29 never came.
    // Only 30 is whole, which leaves 31 records missing, listed in the order of the ring and not
    // by number.
    std::vector<int> missing{31};
    for (int record = 0; record <= 29; ++record)
        missing.push_back(record);
    EXPECT_EQ(cut.missing, missing);
    // Counts what arrived, whole or not, so the cut record is one of the two.
    EXPECT_EQ(arrivals.records(), 2u);

    // Built with true and given nothing, the arrivals already name record 0, and it alone, as due;
    // built with false they name none until the first record arrives.
    EXPECT_EQ(cellgate::LogArrivals(true).so_far().missing, std::vector<int>{0});
}

using Checks = OnLine;

TEST_F(Checks, NumbersOutOfRangeAreRefusedBeforeAnythingIsSent)
{
    // MAX_UNIT_ID is the largest 32-bit value, so one more would wrap to 0 in 32 bits. The message
    // must show 4294967296, which proves that the number was checked before it was narrowed.
    EXPECT_EQ(failure_of([&] { cellgate::change_address(battery, cellgate::MAX_UNIT_ID + 1); }),
              "the unit address must be a whole number from 0 to 4294967295, not 4294967296");
    EXPECT_EQ(failure_of([&] { cellgate::change_address(battery, -1); }),
              "the unit address must be a whole number from 0 to 4294967295, not -1");
    // The 1 is a valid string number, but the list is checked whole first: nothing is asked for
    // string 1 when the 6 behind it is refused.
    EXPECT_EQ(failure_of([&] { cellgate::read_string_states(battery, {1, 6}); }),
              "a string number must be a whole number from 1 to 5, not 6");
    EXPECT_EQ(written(), "");
}

TEST(ParseWholeNumber, TakesTheWholeTextOrNothing)
{
    EXPECT_EQ(cellgate::parse_whole_number("4294967295", 0, cellgate::MAX_UNIT_ID, "N"), 4294967295);
    EXPECT_EQ(cellgate::parse_whole_number("0", 0, 5, "N"), 0);
    // 99999999999999999999 does not fit in 64 bits, so overflow must be refused, not wrapped into
    // range. The sign, the spaces and the trailing characters are forms that lenient C parsers
    // such as strtoll accept or stop at.
    for (const char* bad : {"", "4294967296", "99999999999999999999", "-1", "+1", "1.0", "1e3", " 1", "1 ", "0x10",
                            "\x1b[2J"}) {
        try {
            cellgate::parse_whole_number(bad, 0, cellgate::MAX_UNIT_ID, "N");
            ADD_FAILURE() << "took " << testsupport::escaped(bad);
        } catch (const cellgate::Error& error) {
            EXPECT_EQ(std::string(error.what()).rfind("N must be a whole number from 0 to 4294967295, not ", 0), 0u)
                << error.what();
            // The refused text is quoted in the message, so an escape byte in it must not come
            // through raw, or it would act on the terminal that shows the message.
            EXPECT_EQ(std::string(error.what()).find('\x1b'), std::string::npos);
        }
    }
}

// What a failure shows of the pack's answer: the answer text of a well-framed
// answer, every byte of any other, escaped and cut to a readable length.
struct WordsCase {
    const char* name;
    cellgate::Operation command;
    std::string answer;
    std::string message;
};

class PacksWords : public OnLine, public testing::WithParamInterface<WordsCase> {};

TEST_P(PacksWords, AreShownEscapedAndCut)
{
    // A single answer is fed for the single command; the message holds the operation's function
    // name, the answer as shown and the line that was sent.
    port.feed(GetParam().answer);
    EXPECT_EQ(failure_of([&] { cellgate::run_maintenance(battery, GetParam().command); }), GetParam().message);
}

// An answer of 200 letters is cut to its first 120 and "...". In the unframed answer the inner CR
// is shown as \r, while the CRs at the end are left off, as they are after COMMAND ERROR. With no
// bytes at all, the message speaks of the missing answer instead of quoting an empty one.
INSTANTIATE_TEST_SUITE_P(
    Answers, PacksWords,
    testing::Values(
        WordsCase{"ControlBytes", cellgate::Operation::InitSoc, standard_answer("SOC \x1b[2J LOCKED"),
                  "init_soc - no match found: the pack answered 'SOC \\x1b[2J LOCKED' to COUNTER, INIT SOC"},
        WordsCase{"LongAnswer", cellgate::Operation::InitSoc, standard_answer(std::string(200, 'A')),
                  "init_soc - no match found: the pack answered '" + std::string(120, 'A') +
                      "...' to COUNTER, INIT SOC"},
        WordsCase{"UnframedAnswer", cellgate::Operation::InitCounter, "COUNTERS LOCKED\rReady.\r",
                  "init_counter - no match found: the pack answered 'COUNTERS LOCKED\\rReady.' to COUNTER, INIT "
                  "COUNTER"},
        WordsCase{"FirstLineAnswer", cellgate::Operation::Reset, "COMMAND ERROR\r\r",
                  "bms_reset - no match found: the pack answered 'COMMAND ERROR' to RESET"},
        WordsCase{"Nothing", cellgate::Operation::ActToFlash, "",
                  "act_to_flash - no match found: no answer to ACT->FLASH within 1 s"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Checks, AddressThatDidNotTakeIsSaidPlainly)
{
    // Feeds the six answers that one reading of the identity takes, in its order; only the unit
    // address, register 209, varies.
    const auto identity = [this](int unit_id) {
        port.feed(standard_answer("REMOTE MODE is OFF") + standard_answer("209 = " + std::to_string(unit_id)) +
                  standard_answer("000 = mcu_app 1.2.3.4") + standard_answer("000 = mcu_app 1.2.3.4") +
                  standard_answer("210 = VX7K200A0001") + standard_answer("011 = BMS_0815"));
    };
    identity(17);
    // The answers to the change itself, all of them good, so that nothing but the identity read
    // afterwards can show that the address did not take.
    port.feed(standard_answer("REMOTE MODE is OFF") + standard_answer("OK") +
              standard_answer("ACT values copied to FLASH") + "WAIT FOR SYSTEM RESTART...\r");
    // The second reading, after the restart, still gives 17. The procedure must compare it with
    // the 42 asked for, not rely on the OK to the write.
    identity(17);
    EXPECT_EQ(failure_of([&] { cellgate::change_address(battery, 42); }),
              "the pack came back from its restart with unit address 17, not 42: the change did not take; try it "
              "again");
}

}  // namespace
