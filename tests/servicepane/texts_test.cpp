// SPDX-License-Identifier: Apache-2.0
// What the window writes for a pack's progress, logs and ports, worked out
// from plain values.
#include <QtTest>

#include <sstream>

#include "console_log.hpp"
#include "history_text.hpp"
#include "log_text.hpp"
#include "port_list.hpp"
#include "step_view.hpp"

using cellgate::Phase;
using cellgate::Progress;
using servicepane::Operation;
using servicepane::ProgressState;
using servicepane::StepView;

// Checks the texts, bar values and logged lines behind the window by comparing fixed input with
// fixed output, with no widget or pack involved. The progress cases are a table: steps_data fills
// rows of operation, state and expected view, at() builds most of the states, and steps puts each
// row through step_view. The other slots call their functions directly or feed a ConsoleLog of
// their own, so none depends on another having run. The metatype declarations let the three types
// travel through the table, and stand outside any namespace because the macro specialises a Qt
// template.
Q_DECLARE_METATYPE(servicepane::Operation)
Q_DECLARE_METATYPE(servicepane::ProgressState)
Q_DECLARE_METATYPE(servicepane::StepView)

namespace {

// Builds the state of an operation under way from the phases so far, in order, and the newest
// report. The third value of a Progress is its total, which may be missing.
ProgressState at(std::vector<Phase> phases, Progress latest, std::chrono::milliseconds in_phase = {},
                 std::size_t done_at_start = 0, std::map<Phase, Progress> last = {})
{
    // emplace leaves an entry that is already there alone, so a report passed in for the latest
    // phase would win over `latest`. The restart row passes Write at 5 of 5 and gets Reset at 0 of
    // 1 added beside it.
    last.emplace(latest.phase, latest);
    return {std::move(phases), latest, in_phase, done_at_start, std::move(last)};
}

}  // namespace

class TextsTest : public QObject {
    Q_OBJECT

private slots:
    void steps_data()
    {
        // steps() fetches the columns by these names, so a name or type changed here must change
        // there too. A mismatch shows when the test runs, not when it compiles.
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<ProgressState>("state");
        QTest::addColumn<StepView>("expected");
        using namespace std::chrono_literals;

        QTest::newRow("update before any report: the file check")
            << Operation::FirmwareUpdate << ProgressState{}
            << StepView{"Step 1 of 6: checking the page file", 0, 1000};
        // Erasing takes the bar from 20 to 100 of 1000, so 12 of 64 sectors give 20 + 80 * 12 / 64
        // = 35.
        QTest::newRow("erase with the pack's total")
            << Operation::FirmwareUpdate
            << at({Phase::Bootloader, Phase::Erase}, {Phase::Erase, 12, 64})
            << StepView{"Step 3 of 6: erasing the flash, 12 of 64 sectors", 35, 1000};
        // Without a total there is no fraction to work out, so the bar rests at 20 and the text
        // gives the bare count.
        QTest::newRow("erase without a total stays at the step's start")
            << Operation::FirmwareUpdate << at({Phase::Bootloader, Phase::Erase}, {Phase::Erase, 7, std::nullopt})
            << StepView{"Step 3 of 6: erasing the flash, 7 sectors erased", 20, 1000};
        // Writing takes the bar from 100 to 960: 100 + 860 * 100 / 1000 = 186. A hundred pages in
        // 10 s make 0.1 s a page, so the 900 to go need 90 s.
        QTest::newRow("pages with the time left from the pace so far")
            << Operation::FirmwareUpdate << at({Phase::Erase, Phase::Write}, {Phase::Write, 100, 1000}, 10s)
            << StepView{"Step 4 of 6: page 100 of 1000, about 1 min 30 s left", 186, 1000};
        // No page in 3 s gives no pace to reckon with, so the text leaves the time out.
        QTest::newRow("no time left before the first page")
            << Operation::FirmwareUpdate << at({Phase::Erase, Phase::Write}, {Phase::Write, 0, 1000}, 3s)
            << StepView{"Step 4 of 6: page 0 of 1000", 100, 1000};
        // The latest report is the restart's 0 of 1; the page count in the text has to come from
        // the Write entry in `last`.
        QTest::newRow("the restart keeps the pages written in view")
            << Operation::FirmwareUpdate
            << at({Phase::Write, Phase::Reset}, {Phase::Reset, 0, 1}, 0s, 0, {{Phase::Write, {Phase::Write, 5, 5}}})
            << StepView{"Step 5 of 6: restarting the pack, 5 of 5 pages written", 960, 1000};
        // 100 + 860 * 5 / 5 = 960, the very value at which the restart row starts.
        QTest::newRow("the last page fills the pages' share: the bar never falls back")
            << Operation::FirmwareUpdate << at({Phase::Erase, Phase::Write}, {Phase::Write, 5, 5}, 1s)
            << StepView{"Step 4 of 6: page 5 of 5", 960, 1000};
        // Identify occurs twice in this operation, so the phases before it decide which step it
        // is. The bar counts finished steps: 0 of 3 here, 2 of 3 in the next row.
        QTest::newRow("address: the first identification reads the old address")
            << Operation::SetAddress << at({Phase::Identify}, {Phase::Identify, 0, 1})
            << StepView{"Step 1 of 3: reading the pack's address", 0, 3};
        QTest::newRow("address: the identification after the restart reads it back")
            << Operation::SetAddress << at({Phase::Identify, Phase::Address, Phase::Identify}, {Phase::Identify, 0, 1})
            << StepView{"Step 3 of 3: reading the address back", 2, 3};
        QTest::newRow("log records") << Operation::Log << at({Phase::Log}, {Phase::Log, 12, 32})
                                     << StepView{"Record 12 of 32", 12, 32};
        // An empty state carries no total, so the 32 has to come from step_view itself.
        QTest::newRow("log before the first record") << Operation::Log << ProgressState{}
                                                     << StepView{"Record 0 of 32", 0, 32};
        QTest::newRow("strings") << Operation::Strings << at({Phase::Strings}, {Phase::Strings, 3, 5})
                                 << StepView{"String 3 of 5", 3, 5};
    }

    void steps()
    {
        QFETCH(Operation, operation);
        QFETCH(ProgressState, state);
        QFETCH(StepView, expected);
        const StepView view = servicepane::step_view(operation, state);
        // Compared field by field, so a failure points at the one that differs.
        QCOMPARE(view.text, expected.text);
        QCOMPARE(view.value, expected.value);
        QCOMPARE(view.maximum, expected.maximum);
    }

    void time_left()
    {
        using std::chrono::seconds;
        // Zero is raised to one second, so the text never promises "0 s".
        QCOMPARE(servicepane::time_left_text(seconds(0)), QStringLiteral("about 1 s left"));
        QCOMPARE(servicepane::time_left_text(seconds(59)), QStringLiteral("about 59 s left"));
        QCOMPARE(servicepane::time_left_text(seconds(60)), QStringLiteral("about 1 min 0 s left"));
        // 3725 s are 1 h 2 min 5 s; from an hour on, the seconds are dropped.
        QCOMPARE(servicepane::time_left_text(seconds(3725)), QStringLiteral("about 1 h 2 min left"));
    }

    // Each line as received, its line end dropped; nothing a pack sends can
    // disturb the view, and a record cut off still shows what came.
    void log_as_shown()
    {
        QCOMPARE(servicepane::log_display_text("REC05 a\r\nREC06 b\r\n"), QStringLiteral("REC05 a\nREC06 b"));
        QCOMPARE(servicepane::log_display_text("REC05 a\r\nREC0"), QStringLiteral("REC05 a\nREC0"));
        // Control characters and bytes outside ASCII come out as visible escapes: the tab as a
        // backslash and a t, the byte 0xff as four characters.
        QCOMPARE(servicepane::log_display_text("\x1b[2J\tOK\xff\r\n"), QStringLiteral("\\x1b[2J\\tOK\\xff"));
        QCOMPARE(servicepane::log_display_text(""), QString());
    }

    void save_name_holds_the_serial_number_and_the_time()
    {
        const QDateTime when(QDate(2026, 12, 1), QTime(14, 2, 17));
        QCOMPARE(servicepane::default_log_name("VX7K200A0001", when, false),
                 QStringLiteral("VX7K200A0001_log_2026-12-01_14-02-17.log"));
        // The slash, the space and the colon each become an underscore, and the last argument
        // swaps "log" for "lverb".
        QCOMPARE(servicepane::default_log_name("VX7K/200 A:1", when, true),
                 QStringLiteral("VX7K_200_A_1_lverb_2026-12-01_14-02-17.log"));
        QCOMPARE(servicepane::default_log_name("", when, false), QStringLiteral("pack_log_2026-12-01_14-02-17.log"));
    }

    void port_list_keeps_named_and_kept_ports_once()
    {
        using List = std::vector<std::string>;
        QCOMPARE(servicepane::merged_port_list({"COM3", "COM4"}, {}, ""), (List{"COM3", "COM4"}));
        // The first list keeps its order and the second adds what is new, so COM3 is not listed
        // again.
        QCOMPARE(servicepane::merged_port_list({"COM3"}, {"/dev/serial/by-id/x", "COM3"}, ""),
                 (List{"COM3", "/dev/serial/by-id/x"}));
        QCOMPARE(servicepane::merged_port_list({"COM3"}, {"X"}, "COM9"), (List{"COM3", "X", "COM9"}));
        // COM9 is both in the second list and the third argument, and still appears once.
        QCOMPARE(servicepane::merged_port_list({"COM3"}, {"COM9"}, "COM9"), (List{"COM3", "COM9"}));
    }

    // tellwire writes a Mismatch line and flushes it; the view gets it
    // whole, time-stamped, however the stream was fed.
    void mismatch_lines_join_the_console()
    {
        servicepane::ConsoleLog log;
        std::ostream& out = log.mismatch_stream();
        out << "Mismatch: b'209 = 17' 9 10\n" << std::flush;
        // One line fed in three pieces, through both << and put(). The "Mis" after it is flushed
        // without a line end and must not count as a line, hence the size of 2 below.
        out << "Mismatch: b'0 ";
        out.put('=');
        out << "' 4 5\nMis" << std::flush;
        const std::vector<std::string> lines = log.lines_from(0).lines;
        QCOMPARE(lines.size(), std::size_t(2));
        const QRegularExpression stamped(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d Mismatch: "));
        QVERIFY(stamped.match(QString::fromStdString(lines[0])).hasMatch());
        QVERIFY(lines[0].ends_with("Mismatch: b'209 = 17' 9 10"));
        QVERIFY(lines[1].ends_with("Mismatch: b'0 =' 4 5"));
        QVERIFY(log.lines_from(2).lines.empty());
    }

    // The newest lines in memory, the count of those dropped, and the whole
    // session in the file, also after the memory has turned over many times.
    void the_console_keeps_its_newest_lines_and_saves_every_one()
    {
        // Room for three lines in memory, so nearly all of the thousand below are pushed out.
        servicepane::ConsoleLog log(3);
        std::string whole;
        for (int i = 0; i < 1000; ++i) {
            log.append("line " + std::to_string(i));
            whole += "line " + std::to_string(i) + "\n";
        }
        using List = std::vector<std::string>;
        // size() counts every line ever appended, not those held: 1000 appended less 3 held makes
        // 997 dropped. Line numbers therefore stay valid as old lines go.
        QCOMPARE(log.size(), std::size_t(1000));
        QCOMPARE(log.dropped(), std::size_t(997));
        const servicepane::ConsoleLog::Lines from_start = log.lines_from(0);
        QCOMPARE(from_start.lines, (List{"line 997", "line 998", "line 999"}));
        QCOMPARE(from_start.next, std::size_t(1000));
        QCOMPARE(log.lines_from(999).lines, (List{"line 999"}));
        QVERIFY(log.lines_from(1000).lines.empty());
        // A few at a time, as the view takes them in turns.
        const servicepane::ConsoleLog::Lines first_two = log.lines_from(0, 2);
        QCOMPARE(first_two.lines, (List{"line 997", "line 998"}));
        // `next` follows the last line handed out, 998, and not the number asked for: 0 + 2 would
        // send the view back to dropped lines.
        QCOMPARE(first_two.next, std::size_t(999));
        QCOMPARE(log.lines_from(first_two.next, 2).lines, (List{"line 999"}));
        QCOMPARE(log.lines_from(first_two.next, 2).next, std::size_t(1000));
        const servicepane::ConsoleLog::Session session = log.session();
        QVERIFY(session.whole);
        QCOMPARE(session.bytes, whole);
        // Read back, the file takes the next line where it left off.
        log.append("line 1000");
        // Reading the session must not move the place where the file is written, or this line
        // would be lost or overwrite another.
        QCOMPARE(log.session().bytes, whole + "line 1000\n");
    }
    // "Run the update again" only where the update can run: before a pack is
    // identified, the recovery is the way on.
    void unfinished_update_points_to_what_can_run()
    {
        // The pack's sentence starts in lower case and has no full stop; the function adds "The"
        // and the stop. With false, the closing advice is replaced as well.
        const std::string unfinished = "last firmware update stopped at page 2 of 3 on 2026-12-19 14:02; run the "
                                       "update again";
        QCOMPARE(servicepane::unfinished_update_text(unfinished, true),
                 QStringLiteral("The last firmware update stopped at page 2 of 3 on 2026-12-19 14:02; run the update "
                                "again."));
        QCOMPARE(servicepane::unfinished_update_text(unfinished, false),
                 QStringLiteral("The last firmware update stopped at page 2 of 3 on 2026-12-19 14:02; recover it with "
                                "Recover Firmware... (Ctrl+Shift+U)."));
    }
};


// Starts no application object, so a slot that needs a widget or an event loop cannot go in this
// class.
QTEST_APPLESS_MAIN(TextsTest)
#include "texts_test.moc"
