// SPDX-License-Identifier: Apache-2.0
// The service window's operations against the simulated console on a
// pseudo-terminal, through the real serial port and the window's workers.
#include <QtTest>

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QCryptographicHash>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include <sys/mount.h>
#include <sys/stat.h>

#include "frame/config.hpp"
#include "vx7ksim/simulator.hpp"
#include "sim_commands.hpp"
#include "window_fixture.hpp"

using servicepane::Operation;
using servicepane_test::Dialogs;
using servicepane_test::Window;

// The rows of firmware_update_failures_data carry whole Options values. QTest::addColumn and
// QFETCH pass them through Qt's meta-type system, which has to know the type.
Q_DECLARE_METATYPE(vx7ksim::Options)

namespace {

// A pack on a pseudo-terminal that only this test knows, and the window
// started on its port, as `packwarden --port` starts it.
struct Bench {
    // The options are taken by value so that register_port can be forced to false on the copy
    // before it is moved into the simulator: the comma expression runs the assignment first. A
    // caller's own register_port setting is therefore overridden here. The window gets the port's
    // path explicitly and is told not to remember it.
    explicit Bench(vx7ksim::Options options = {})
        : simulator((options.register_port = false, std::move(options))),
          window({.port = simulator.port_path(), .remember_port = false})
    {
    }

    // Clicks Identify and waits in two stages: up to 5 seconds for the identification to end with
    // current values, then up to 2 seconds for the log button to be enabled. The second wait
    // matters because the tests start operations right afterwards, and a click on a disabled
    // button does nothing. A timeout in either stage returns false, so callers wrap the call in
    // QVERIFY.
    bool identify()
    {
        return servicepane_test::without_boxes([this] {
            window->button_identify->click();
            return QTest::qWaitFor([this] { return !window->identifying && window->values_current(); }, 5000) &&
                   QTest::qWaitFor([this] { return window->log_tab->button_download_log()->isEnabled(); }, 2000);
        });
    }

    // After a dialog the window must be active again for its shortcuts.
    bool activate()
    {
        // The tests call this before they send F12 or Esc to the root widget after a box was up.
        window.root->activateWindow();
        return QTest::qWaitForWindowActive(window.root);
    }

    // Waits up to 10 seconds for the running operation to end. With nothing running it returns
    // true at once, so it says nothing about whether an operation ever started; the tests check
    // that through the status row, the dialogs or the simulator's commands.
    bool finished() { return QTest::qWaitFor([this] { return !window->working(); }, 10000); }

    // Counts the commands the simulator received that begin with the prefix, over its whole life
    // and not since the last call. A test that needs a later section remembers the size of
    // commands() first, or compares two counts.
    int count(const std::string& prefix) const { return servicepane_test::commands_starting(simulator, prefix); }

    // The order of these two members matters. The simulator is built first because the window's
    // initializer asks it for port_path(), and it is destroyed last, so the port outlives the
    // window that uses it.
    vx7ksim::Simulator simulator;
    Window window;
};

// Takes a bare Window for the tests that choose a registered port themselves and so have no Bench.
QString status(Window& window, Operation operation)
{
    return window->status_of(operation).text->text();
}

QString status(Bench& bench, Operation operation)
{
    return status(bench.window, operation);
}

// How a job ended reads as sentences: each starts with a capital or a
// figure, and the text ends with one full stop.
void check_sentences(const QString& text)
{
    static const QRegularExpression lower_start(QStringLiteral("(^|\\. )[a-z]"));
    const bool capitals = !text.isEmpty() && !lower_start.match(text).hasMatch();
    const bool one_stop = text.endsWith(QLatin1Char('.')) && !text.endsWith(QStringLiteral(".."));
    QVERIFY2(capitals && one_stop, qPrintable(text));
}

// Reads in binary mode so that saved files can be compared byte for byte. A file that cannot be
// opened gives an empty string, which then fails the comparison with the expected bytes.
std::string read_file(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes in binary mode, so the line endings reach the window as the test spelled them. The
// temporary stream is destroyed at the end of its statement, which flushes and closes the file
// before the path is handed out. The name is fixed because tests expect it in messages such as
// "image.pages:2:"; a second call with the same directory overwrites the first file.
QString write_page_file(const QTemporaryDir& dir, const std::string& text)
{
    const QString path = dir.filePath(QStringLiteral("image.pages"));
    std::ofstream(path.toStdString(), std::ios::binary) << text;
    return path;
}

// Every text a status row showed while it ran.
class StatusWatch {
public:
    // Samples the label every 10 ms and appends its text when it differs from the last one taken,
    // so a text that returns later is listed again. Sampling needs a running event loop, and a
    // text shown for less than one interval can be missed. The label must outlive the watch, since
    // the timer's lambda keeps the raw pointer.
    explicit StatusWatch(QLabel* label)
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this, label] {
            if (texts.isEmpty() || texts.back() != label->text())
                texts << label->text();
        });
        timer_.start();
    }
    QStringList texts;

private:
    QTimer timer_;
};

}  // namespace

class FlowTest : public QObject {
    Q_OBJECT

    double saved_timeout_ = 0;

private slots:
    void initTestCase()
    {
        // A silent pack costs one timeout per read; keep the runs short.
        saved_timeout_ = config::TIMEOUT;
        config::TIMEOUT = 0.3;
    }
    // The timeout is shared by all the tests in this process, so the value saved in initTestCase
    // is put back once, after the last of them.
    void cleanupTestCase() { config::TIMEOUT = saved_timeout_; }
    // Runs before each test and each data row. Qt Test drops the failOnWarning patterns when a
    // test function ends, so setting the pattern once in initTestCase would not cover them all.
    // The negative lookahead makes the expression match any warning that does not begin with the
    // excepted phrase.
    void init()
    {
        // A Qt warning here is one a technician would see (a port used from
        // the wrong thread, a thread destroyed while running). The offscreen
        // platform's note on message boxes is the exception.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!This plugin does not support propagateSizeHints).*")));
    }

    void address_change_is_read_back()
    {
        Bench bench;
        QVERIFY(bench.identify());
        bench.window->address_tab->edit_unit_id()->setText(QStringLiteral("21"));
        Dialogs dialogs;
        dialogs.then(Dialogs::press(QStringLiteral("Cancel")));
        bench.window->address_tab->button_change_address()->click();
        QVERIFY(!bench.window->working());  // declined: nothing sent
        dialogs.then(Dialogs::press(QStringLiteral("Change Address")));
        bench.window->address_tab->button_change_address()->click();
        QVERIFY(bench.finished());

        QCOMPARE(dialogs.seen.size(), std::size_t(2));
        QVERIFY2(dialogs.seen[1].text.startsWith(QStringLiteral("Change the pack's unit address from 17 to 21?")),
                 qPrintable(dialogs.seen[1].text));
        QCOMPARE(bench.simulator.unit_id(), 21);
        QCOMPARE(bench.count("W209="), 1);
        QCOMPARE(status(bench, Operation::SetAddress),
                 QStringLiteral("Unit address changed from 17 to 21: the pack reports 21 after its restart."));
        check_sentences(status(bench, Operation::SetAddress));
        QTRY_COMPARE(bench.window->label_unit_id->text(), QStringLiteral("unit-id: 21"));
        QVERIFY(bench.window->values_current());
        QCOMPARE(dialogs.unexpected, 0);
    }

    void firmware_update_writes_every_page()
    {
        vx7ksim::Options options;
        options.erase_time = std::chrono::milliseconds(100);
        options.report_erase_total = true;
        options.latency = std::chrono::milliseconds(20);  // room for the window to show each step
        Bench bench(options);
        QVERIFY(bench.identify());
        QTemporaryDir dir;
        const std::vector<std::string> pages{"PAGE 0 AAAA", "PAGE 1 BBBB", "PAGE 2 CCCC", "PAGE 3 DDDD", "PAGE 4 EEEE"};
        const QString path = write_page_file(dir, "PAGE 0 AAAA\nPAGE 1 BBBB\r\nPAGE 2 CCCC\nPAGE 3 DDDD\nPAGE 4 EEEE\n");

        Dialogs dialogs;
        dialogs.then(Dialogs::file(path)).then(Dialogs::press(QStringLiteral("Erase and Update")));
        StatusWatch watch(bench.window->status_of(Operation::FirmwareUpdate).text);
        QTest::keyClick(bench.window.root, Qt::Key_U, Qt::ControlModifier);
        QVERIFY(bench.finished());

        QCOMPARE(bench.simulator.pages(), pages);
        QCOMPARE(dialogs.seen.size(), std::size_t(2));
        QVERIFY2(dialogs.seen[1].text.contains(QStringLiteral("cannot run until the transfer completes")),
                 qPrintable(dialogs.seen[1].text));
        QVERIFY2(watch.texts.filter(QStringLiteral("Step 3 of 6: erasing the flash")).size() > 0, qPrintable(watch.texts.join('|')));
        QVERIFY2(watch.texts.filter(QStringLiteral("5 of 5 pages written")).size() > 0, qPrintable(watch.texts.join('|')));
        QCOMPARE(status(bench, Operation::FirmwareUpdate),
                 QStringLiteral("Firmware updated: 5 pages written; the pack now reports firmware ") +
                     QString::fromStdString(bench.window->battery.snapshot().firmware_version) + QStringLiteral("."));
        check_sentences(status(bench, Operation::FirmwareUpdate));
        QCOMPARE(bench.window->firmware_tab->label_page_file()->text(), QStringLiteral("image.pages: 5 pages"));
        // Reset, then identified again.
        const std::vector<std::string> commands = bench.simulator.commands();
        const auto reset = std::find(commands.begin(), commands.end(), "RESET");
        QVERIFY(reset != commands.end());
        QVERIFY(std::find(reset, commands.end(), "R0") != commands.end());
        QVERIFY(bench.window->values_current());
    }

    // Every page confirmed and the RESET sent: the update has completed. A
    // pack silent after its restart is told so in the status row and, once
    // the operation has ended, in a box, never as one to update again.
    void firmware_update_whose_pack_is_silent_after_its_restart()
    {
        vx7ksim::Options options;
        options.erase_time = std::chrono::milliseconds(50);
        options.report_erase_total = true;
        options.silent = {{"R209", 3, 1}};  // answered for the identification, then not after the restart
        Bench bench(options);
        QVERIFY(bench.identify());
        QTemporaryDir dir;
        Dialogs dialogs;
        dialogs.then(Dialogs::file(write_page_file(dir, "A\nB\nC\n")))
            .then(Dialogs::press(QStringLiteral("Erase and Update")))
            .then(Dialogs::ok());
        bench.window->firmware_tab->button_update_firmware()->click();
        QVERIFY(bench.finished());
        QTRY_VERIFY(dialogs.done());

        QCOMPARE(dialogs.unexpected, 0);
        const QString said = QStringLiteral("The update completed; the pack did not answer after its restart: check it (");
        QCOMPARE(dialogs.seen.back().title, QStringLiteral("Info"));
        QVERIFY2(dialogs.seen.back().text.startsWith(said), qPrintable(dialogs.seen.back().text));
        QVERIFY2(status(bench, Operation::FirmwareUpdate).startsWith(QStringLiteral("3 pages written. ") + said),
                 qPrintable(status(bench, Operation::FirmwareUpdate)));
        check_sentences(status(bench, Operation::FirmwareUpdate));
        QVERIFY(!bench.window->status_marked(Operation::FirmwareUpdate));
        QCOMPARE(bench.count("FLASH->WRITE_PAGE"), 3);
        QCOMPARE(bench.count("RESET"), 1);
    }

    // A pack whose update stopped after its erase and that no longer
    // identifies: the red line tells the port's last update, and "Recover
    // Firmware..." checks the bootloader, says that the pack could not be
    // identified, asks, runs the update and ends with the pack identified.
    void recovery_after_a_failed_identification()
    {
        vx7ksim::Options options;
        options.erase_time = std::chrono::milliseconds(50);
        options.report_erase_total = true;
        // The first update gets no answer to its second page: from its erase
        // on only the bootloader answers, until an update completes.
        options.silent = {{"FLASH->WRITE_PAGE *", 1, 1}};
        Bench bench(options);
        QVERIFY(bench.identify());
        QTemporaryDir dir;
        const QString path = write_page_file(dir, "PAGE 0 AAAA\nPAGE 1 BBBB\nPAGE 2 CCCC\n");
        Dialogs dialogs;
        dialogs.then(Dialogs::file(path)).then(Dialogs::press(QStringLiteral("Erase and Update"))).then(Dialogs::ok());
        bench.window->firmware_tab->button_update_firmware()->click();
        QVERIFY(bench.finished());
        QTRY_VERIFY(dialogs.done());
        QCOMPARE(dialogs.seen.back().title, QStringLiteral("Pack Without Firmware"));

        QPushButton& recover = *bench.window->firmware_tab->button_recover_firmware();
        QVERIFY(!recover.isEnabled());  // the pack is identified
        dialogs.then(Dialogs::ok());  // "No Battery Connected"
        QTRY_VERIFY(bench.window->button_identify->isEnabled());
        bench.window->button_identify->click();
        QTRY_VERIFY(!bench.window->identifying && dialogs.done());
        QVERIFY(!bench.window->battery.connected());
        QTRY_VERIFY(recover.isEnabled());
        QVERIFY(!bench.window->firmware_tab->button_update_firmware()->isEnabled());
        QTRY_VERIFY(bench.window->identity->history_lines->label_last_update->isVisible());
        QVERIFY2(bench.window->identity->history_lines->label_last_update->text().contains(QStringLiteral("stopped at page 2 of 3")),
                 qPrintable(bench.window->identity->history_lines->label_last_update->text()));

        const std::size_t before = bench.simulator.commands().size();
        dialogs.then(Dialogs::file(path)).then(Dialogs::press(QStringLiteral("Erase and Update")));
        recover.click();
        QVERIFY(bench.finished());
        QVERIFY(dialogs.done());
        const servicepane_test::SeenDialog& question = dialogs.seen.back();
        QCOMPARE(question.title, QStringLiteral("Recover Firmware"));
        const QString port = QString::fromStdString(bench.simulator.port_path());
        QVERIFY2(question.text.startsWith(QStringLiteral("The pack on %1 could not be identified (").arg(port)) &&
                     question.text.contains(QStringLiteral("its bootloader answers as expected (201)")),
                 qPrintable(question.text));
        // The bootloader before the erase, then the same update as ever.
        const std::vector<std::string> commands = bench.simulator.commands();
        const std::vector<std::string> recovery(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end());
        const auto erase = std::find(recovery.begin(), recovery.end(), std::string("FLASH->ERASE"));
        QVERIFY(std::find(recovery.begin(), erase, std::string("R5")) != erase);
        QCOMPARE(std::count(recovery.begin(), recovery.end(), std::string("FLASH->ERASE")), 1);
        QCOMPARE(bench.simulator.pages(), (std::vector<std::string>{"PAGE 0 AAAA", "PAGE 1 BBBB", "PAGE 2 CCCC"}));
        QTRY_VERIFY(bench.window->values_current());
        QVERIFY2(status(bench, Operation::FirmwareUpdate).startsWith(QStringLiteral("Firmware recovered: 3 pages written")),
                 qPrintable(status(bench, Operation::FirmwareUpdate)));
        check_sentences(status(bench, Operation::FirmwareUpdate));
        QVERIFY(!recover.isEnabled());
        // The recovery's record took the pack's identity: it is the pack's
        // last update, and it completed.
        QTRY_VERIFY(!bench.window->identity->history_lines->label_last_update->isVisible());
        const auto& entries = bench.window->history_tab->entries();
        QVERIFY(!entries.empty());
        QCOMPARE(entries.front().operation, std::string("flash"));
        QCOMPARE(entries.front().outcome, servicebook::Outcome::Ok);
    }

    // The header offers a recovery where the identification's port opened
    // and the pack did not answer as its firmware would, in other words or
    // not at all (a pack without firmware may answer only R5); a port that
    // did not open offers none.
    void recovery_is_offered_where_the_pack_failed_data()
    {
        QTest::addColumn<QString>("pack");
        QTest::addColumn<bool>("offered");
        QTest::newRow("answers COMMAND ERROR") << "command error" << true;
        QTest::newRow("silent") << "silent" << true;
        QTest::newRow("no such port") << "none" << false;
    }

    void recovery_is_offered_where_the_pack_failed()
    {
        QFETCH(QString, pack);
        QFETCH(bool, offered);
        vx7ksim::Options options;
        options.register_port = false;
        options.no_firmware =
            pack == QLatin1String("silent") ? vx7ksim::NoFirmware::Silent : vx7ksim::NoFirmware::CommandError;
        vx7ksim::Simulator simulator(options);
        Window window({.port = pack == QLatin1String("none") ? std::string("/dev/vx7k-no-such-port") : simulator.port_path(),
                       .remember_port = false});
        Dialogs dialogs;
        dialogs.then(Dialogs::ok());
        window->button_identify->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window->identifying, 10000);
        // Both come with the same refresh.
        QTRY_VERIFY(window->identity->label_identify_failure->isVisible());
        QCOMPARE(window->identity->button_recover->isVisible(), offered);
        QVERIFY(dialogs.done());
    }

    // From a fresh window to a recovered pack by the keyboard alone, one
    // press (or one typed path) a step: Ctrl+I, Enter on the box, Enter on
    // the header's Recover Firmware..., the path and Enter in the chooser,
    // Shift+Tab and Space on the question (Alt+E on a desktop).
    void recovery_by_keyboard()
    {
        vx7ksim::Options options;
        options.no_firmware = vx7ksim::NoFirmware::CommandError;
        Bench bench(options);
        QVERIFY(bench.activate());
        QTemporaryDir dir;
        const QString path = write_page_file(dir, "PAGE 0 AAAA\nPAGE 1 BBBB\n");
        int steps = 0;
        // A key to whatever has the focus in the window in front.
        const auto press = [&steps](QWidget& front, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            ++steps;
            QWidget* target = front.focusWidget() ? front.focusWidget() : &front;
            QTest::keyClick(target, Qt::Key(key), modifiers);
        };
        Dialogs dialogs;
        dialogs.then([&](QWidget& box) { press(box, Qt::Key_Return); })  // "No Battery Connected"
            .then([&](QWidget& chooser) {
                // No completion popup, which the offscreen platform cannot give the keys to.
                if (auto* field = qobject_cast<QLineEdit*>(chooser.focusWidget()))
                    field->setCompleter(nullptr);
                chooser.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&chooser));
                ++steps;
                QTest::keyClicks(chooser.focusWidget(), path);
                press(chooser, Qt::Key_Return);
                if (chooser.isVisible()) {
                    qobject_cast<QDialog*>(&chooser)->reject();
                    QFAIL("the chooser did not take the path");
                }
            })
            .then([&](QWidget& question) {
                // A window manager makes the box active; the key of its
                // button works only then.
                question.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&question));
                // Alt+E on a desktop; the offscreen platform gives a button's
                // letter no shortcut, so: from the safe answer to the other.
                press(question, Qt::Key_Backtab, Qt::ShiftModifier);
                press(question, Qt::Key_Space);
                if (question.isVisible()) {
                    qobject_cast<QDialog*>(&question)->reject();
                    QFAIL("the question was not answered");
                }
            });
        press(*bench.window.root, Qt::Key_I, Qt::ControlModifier);
        QTRY_VERIFY(!bench.window->identifying);
        QTRY_VERIFY(bench.window->identity->button_recover->isVisible());
        QVERIFY(bench.window->identity->label_recover->text().contains(QStringLiteral("Ctrl+Shift+U")));
        QCOMPARE(bench.window->label_service_hint->text(),
                 QStringLiteral("No pack identified: its firmware may be missing (Ctrl+Shift+U)"));
        QTRY_COMPARE(bench.window.root->focusWidget(), bench.window->identity->button_recover);
        press(*bench.window.root, Qt::Key_Return);
        QVERIFY(bench.finished());
        QTRY_VERIFY(bench.window->values_current());
        QVERIFY2(dialogs.done() && dialogs.unexpected == 0, qPrintable(QString::number(dialogs.seen.size())));
        QVERIFY(bench.simulator.has_firmware());
        QVERIFY(!bench.window->identity->button_recover->isVisible());
        qInfo("a recovery by keyboard: %d steps", steps);
        QCOMPARE(steps, 7);
    }

    // Once the flash is erased the header says the firmware it shows is no
    // longer current; a question whether to stop the update closes when the
    // update ends without an answer.
    void nothing_stale_during_an_update()
    {
        vx7ksim::Options options;
        options.erase_time = std::chrono::milliseconds(800);
        options.report_erase_total = true;
        Bench bench(options);
        QVERIFY(bench.identify());
        QTemporaryDir dir;
        const QString path = write_page_file(dir, "PAGE 0 AAAA\nPAGE 1 BBBB\n");
        Dialogs dialogs;
        // The stop's question gets no answer: the technician looks away. One
        // still up long after the update ended is closed here, and noted.
        bool left_up = false;
        dialogs.then(Dialogs::file(path)).then(Dialogs::press(QStringLiteral("Erase and Update"))).then([&left_up](QWidget& box) {
            QTimer::singleShot(5000, &box, [&left_up, &box] {
                left_up = true;
                qobject_cast<QDialog*>(&box)->reject();
            });
        });
        bench.window->firmware_tab->button_update_firmware()->click();
        QTRY_VERIFY(bench.window->identity->label_read_at->text().contains(QStringLiteral("no longer current: the flash was erased")));
        bench.window->stop_operation();  // returns once the question is gone
        QVERIFY(bench.finished());
        QCOMPARE(dialogs.seen.back().title, QStringLiteral("Stop Firmware Update"));
        QVERIFY(!left_up);
        for (QWidget* shown : QApplication::topLevelWidgets())
            QVERIFY2(!qobject_cast<QMessageBox*>(shown) || !shown->isVisible(), qPrintable(shown->windowTitle()));
        QVERIFY2(status(bench, Operation::FirmwareUpdate).startsWith(QStringLiteral("Firmware updated: 2 pages written")),
                 qPrintable(status(bench, Operation::FirmwareUpdate)));
        check_sentences(status(bench, Operation::FirmwareUpdate));
        QTRY_VERIFY(!bench.window->identity->label_read_at->text().contains(QStringLiteral("no longer current")));
    }

    // A pack that cannot be identified is not taken for ours on faith: a
    // bootloader other than the expected one refuses the recovery before
    // any question, with nothing erased.
    void recovery_refuses_another_bootloader()
    {
        vx7ksim::Options options;
        options.no_firmware = vx7ksim::NoFirmware::CommandError;
        options.identity.bootloader = 200;
        Bench bench(options);
        Dialogs dialogs;
        dialogs.then(Dialogs::ok());  // "No Battery Connected"
        bench.window->button_identify->click();
        QTRY_VERIFY(!bench.window->identifying && dialogs.done());
        QPushButton& recover = *bench.window->firmware_tab->button_recover_firmware();
        QTRY_VERIFY(recover.isEnabled());

        QTemporaryDir dir;
        dialogs.then(Dialogs::file(write_page_file(dir, "A\nB\n"))).then(Dialogs::ok());
        recover.click();
        QVERIFY(bench.finished());
        QTRY_VERIFY(dialogs.done());
        // The file, then the failure: no question came.
        QCOMPARE(dialogs.seen.size(), std::size_t(3));
        QCOMPARE(dialogs.seen.back().text, QStringLiteral("Firmware Update Failed"));
        QVERIFY2(dialogs.seen.back().detail.contains(QStringLiteral("Bootloader version 200 found, 201 expected")),
                 qPrintable(dialogs.seen.back().detail));
        QVERIFY(bench.count("R5") > 0);
        QCOMPARE(bench.count("FLASH->ERASE"), 0);
        QVERIFY(!bench.simulator.has_firmware());
        QTRY_VERIFY(recover.isEnabled());  // the pack is still there to recover
    }

    // Each refusal names what it found and leaves no half-done work behind.
    void firmware_update_failures_data()
    {
        QTest::addColumn<vx7ksim::Options>("options");
        QTest::addColumn<std::string>("file");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("pages_sent");
        QTest::addColumn<bool>("erased");  // the pack is left without firmware

        vx7ksim::Options old_bootloader;
        old_bootloader.identity.bootloader = 200;
        QTest::newRow("another bootloader") << old_bootloader << std::string("A\nB\nC\n") << false
                                            << "bootloader version 200 found, 201 expected: update refused" << 0 << false;
        vx7ksim::Options refusing;
        refusing.erase_time = std::chrono::milliseconds(50);
        refusing.report_erase_total = true;
        refusing.refuse_page = 1;
        QTest::newRow("a refused page")
            << refusing << std::string("A\nB\nC\n") << true
            << "the flash was erased and the update stopped at page 2 of 3 (write_flash_sector - no match found: "
               "the pack answered 'Flash Page Write Error' to page 2 of 3). The pack has no working firmware until "
               "an update completes: run the update again."
            << 2 << true;
        QTest::newRow("a bad line") << vx7ksim::Options{} << std::string("A\n\xe9t\xe9\nC\n") << false << "image.pages:2:"
                                    << 0 << false;
        QTest::newRow("a cut file") << vx7ksim::Options{} << std::string("A\nB\nC") << false << "image.pages:3:" << 0
                                    << false;
    }

    void firmware_update_failures()
    {
        QFETCH(vx7ksim::Options, options);
        QFETCH(std::string, file);
        QFETCH(bool, confirmed);
        QFETCH(QString, box);
        QFETCH(int, pages_sent);
        QFETCH(bool, erased);

        Bench bench(options);
        QVERIFY(bench.identify());
        const std::size_t before = bench.simulator.commands().size();
        QTemporaryDir dir;
        Dialogs dialogs;
        dialogs.then(Dialogs::file(write_page_file(dir, file)));
        if (confirmed)
            dialogs.then(Dialogs::press(QStringLiteral("Erase and Update")));
        dialogs.then(Dialogs::ok());
        bench.window->firmware_tab->button_update_firmware()->click();
        QVERIFY(bench.finished());

        QVERIFY(dialogs.done());
        QCOMPARE(dialogs.unexpected, 0);
        const servicepane_test::SeenDialog& info = dialogs.seen.back();
        // A pack left without firmware is told in a warning, its state
        // first; the Firmware tab keeps it in red.
        QCOMPARE(info.title, erased ? QStringLiteral("Pack Without Firmware") : QStringLiteral("Info"));
        QVERIFY2(info.text.startsWith(QStringLiteral("Firmware Update Failed")), qPrintable(info.text));
        QCOMPARE(info.text.contains(QStringLiteral("the pack has no working firmware")), erased);
        QVERIFY2(info.detail.contains(box.mid(1)), qPrintable(info.detail));
        // The status row keeps the cause in view, after "Failed: " and in its
        // own words; the box tells it as sentences, with a capital first.
        const QString row = status(bench, Operation::FirmwareUpdate);
        QVERIFY2(row.startsWith(QStringLiteral("Failed: ")), qPrintable(row));
        QCOMPARE(row.mid(QStringLiteral("Failed: ").size() + 1), info.detail.mid(1));
        check_sentences(status(bench, Operation::FirmwareUpdate));
        QCOMPARE(bench.window->status_marked(Operation::FirmwareUpdate), erased);
        QCOMPARE(bench.count("FLASH->WRITE_PAGE"), pages_sent);
        if (!confirmed)
            QCOMPARE(bench.count("FLASH->ERASE"), 0);
        QCOMPARE(bench.count("RESET"), 0);
        if (box.endsWith(':'))  // nothing was sent for a file that failed its check
            QCOMPARE(bench.simulator.commands().size(), before);
        QTRY_VERIFY(bench.window->button_identify->isEnabled());
    }

    // A digest beside the page file is checked before anything is sent:
    // the question says so, or the file is refused and the box says why.
    void firmware_update_checks_the_digest_beside_the_file_data()
    {
        QTest::addColumn<std::string>("digest");
        QTest::addColumn<QString>("told");  // in the question, or else in the refusal's detail
        QTest::addColumn<bool>("asked");
        const std::string file = "A\nB\nC\n";
        const std::string matching =
            QCryptographicHash::hash(QByteArray::fromStdString(file), QCryptographicHash::Sha256).toHex().toStdString();
        QTest::newRow("matching") << matching << "3 pages of image.pages (checked against image.pages.sha256)" << true;
        QTest::newRow("another file's")
            << std::string(64, 'c') << "does not match image.pages.sha256 (the file's is " << false;
        QTest::newRow("not a digest") << std::string("made by hand") << "image.pages.sha256:1: not a line of sha256sum"
                                      << false;
    }

    void firmware_update_checks_the_digest_beside_the_file()
    {
        QFETCH(std::string, digest);
        QFETCH(QString, told);
        QFETCH(bool, asked);
        Bench bench;
        QVERIFY(bench.identify());
        const std::size_t before = bench.simulator.commands().size();
        QTemporaryDir dir;
        const QString path = write_page_file(dir, "A\nB\nC\n");
        std::ofstream((path + QStringLiteral(".sha256")).toStdString(), std::ios::binary) << digest << "  image.pages\n";
        Dialogs dialogs;
        dialogs.then(Dialogs::file(path)).then(asked ? Dialogs::press(QStringLiteral("Cancel")) : Dialogs::ok());
        bench.window->firmware_tab->button_update_firmware()->click();
        QVERIFY(bench.finished());
        QTRY_VERIFY(dialogs.done());
        QCOMPARE(dialogs.unexpected, 0);
        const servicepane_test::SeenDialog& last = dialogs.seen.back();
        QVERIFY2((asked ? last.text : last.detail).contains(told), qPrintable(last.text + "|" + last.detail));
        QCOMPARE(bench.count("FLASH->ERASE"), 0);
        if (!asked)
            QCOMPARE(bench.simulator.commands().size(), before);  // refused before the pack was asked
    }

    void log_download_saves_what_the_pack_sent_data()
    {
        QTest::addColumn<bool>("verbose");
        QTest::addColumn<std::vector<int>>("cut");
        QTest::addColumn<QString>("said");
        QTest::newRow("32 records") << false << std::vector<int>{} << "32 records received, 1856 bytes.";
        // The expected text names 17 before 3 although the column lists them the other way round,
        // because records are reported in download order. That order starts at record 6 and wraps
        // after 31, so 17 comes twelfth and 3 thirtieth.
        QTest::newRow("cut records named") << false << std::vector<int>{3, 17}
                                           << "records 17 and 3 did not arrive whole (empty or cut off).";
        QTest::newRow("verbose log line") << true << std::vector<int>{} << "Verbose log line received";
    }

    void log_download_saves_what_the_pack_sent()
    {
        QFETCH(bool, verbose);
        QFETCH(std::vector<int>, cut);
        QFETCH(QString, said);
        vx7ksim::Options options;
        options.cut_records = cut;
        Bench bench(options);
        QVERIFY(bench.identify());
        QTest::keyClick(bench.window.root, Qt::Key_L, verbose ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
        QVERIFY(bench.finished());
        QVERIFY2(status(bench, Operation::Log).contains(said), qPrintable(status(bench, Operation::Log)));
        check_sentences(status(bench, Operation::Log));

        std::string sent;
        if (verbose) {
            sent = bench.simulator.lverb_line();
        } else {
            // Oldest first: the record after the last one written.
            const auto records = bench.simulator.log_records();
            for (int i = 1; i <= 32; ++i) {
                const int record = (5 + i) % 32;
                const std::string& bytes = records[static_cast<std::size_t>(record)];
                const bool is_cut = std::find(cut.begin(), cut.end(), record) != cut.end();
                sent += is_cut ? bytes.substr(0, bytes.size() / 2) : bytes;
            }
        }
        QVERIFY(bench.window->log_tab->view_log()->toPlainText().startsWith(verbose ? QStringLiteral("LVERB ")
                                                                         : QStringLiteral("REC06 ")));
        // The verbose log is one long line: it wraps; records stay one a line.
        QCOMPARE(bench.window->log_tab->view_log()->lineWrapMode(),
                 verbose ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pack.log"));
        Dialogs dialogs;
        dialogs.then(Dialogs::file(path));
        QTest::keyClick(bench.window.root, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(dialogs.seen.size(), std::size_t(1));
        QCOMPARE(read_file(path), sent);
        QCOMPARE(status(bench, Operation::Log),
                 QStringLiteral("Saved %1 bytes to %2.").arg(sent.size()).arg(path));
        check_sentences(status(bench, Operation::Log));
    }

    // A download that ends before its last record keeps what came: the
    // records show as they arrive and stay in view, the rest are named, the
    // history keeps the bytes, and Save writes exactly them.
    void cut_log_download_keeps_what_arrived_data()
    {
        QTest::addColumn<bool>("pulled");
        QTest::newRow("line pulled after 13 records") << true;
        QTest::newRow("stopped") << false;
    }

    void cut_log_download_keeps_what_arrived()
    {
        QFETCH(bool, pulled);
        vx7ksim::Options options;
        options.latency = std::chrono::milliseconds(50);
        if (pulled)
            options.drop_after = 6 + 3 + 13;  // the identification, EXIT, TRACE OFF, LOG and 13 records
        Bench bench(options);
        QVERIFY(bench.identify());
        Dialogs dialogs;
        dialogs.then(Dialogs::ok());
        bench.window->log_tab->button_download_log()->click();
        const QPlainTextEdit& view = *bench.window->log_tab->view_log();
        QTRY_VERIFY(bench.window->working() && view.blockCount() >= 3 && view.toPlainText().startsWith("REC06 "));
        if (!pulled)
            QTest::keyClick(bench.window.root, Qt::Key_Escape);
        QVERIFY(bench.finished());
        QCOMPARE(dialogs.seen.size(), std::size_t(1));

        const QStringList lines = view.toPlainText().split(QLatin1Char('\n'));
        const int received = static_cast<int>(lines.size());
        if (pulled)
            QCOMPARE(received, 13);
        QVERIFY(received < 32);
        const auto records = bench.simulator.log_records();
        std::string sent;
        QStringList missing;
        for (int i = 1; i <= 32; ++i) {
            const int record = (5 + i) % 32;
            const std::string& bytes = records[static_cast<std::size_t>(record)];
            if (i <= received) {
                QCOMPARE(lines[i - 1], QString::fromStdString(bytes).trimmed());
                sent += bytes;
            } else {
                missing << QString::number(record);
            }
        }
        const QString kept = QStringLiteral("%1 of 32 records received and kept, %2 bytes; records %3 and %4 did not "
                                            "arrive whole (empty or cut off).")
                                 .arg(received)
                                 .arg(sent.size())
                                 .arg(missing.mid(0, missing.size() - 1).join(QStringLiteral(", ")), missing.back());
        QVERIFY2(status(bench, Operation::Log).endsWith(kept), qPrintable(status(bench, Operation::Log)));
        check_sentences(status(bench, Operation::Log));
        // The History tab reads the records anew once the download is over.
        const auto kept_in_history = [&] {
            const auto& entries = bench.window->history_tab->entries();
            return !entries.empty() && entries.front().log_size == std::optional<std::int64_t>(sent.size());
        };
        QTRY_VERIFY(kept_in_history());

        QTRY_VERIFY(bench.window->log_tab->button_save_log()->isEnabled());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pack.log"));
        dialogs.then(Dialogs::file(path));
        bench.window->log_tab->button_save_log()->click();
        QCOMPARE(read_file(path), sent);
    }

    // A disk that refuses the bytes: an error box names the file and the
    // reason, and nothing takes the file's name.
    void log_save_on_a_full_disk_is_an_error_box()
    {
        QTemporaryDir dir;
        const QByteArray full = dir.filePath(QStringLiteral("full")).toLocal8Bit();
        QVERIFY(::mkdir(full.constData(), 0700) == 0);
        if (::mount("tmpfs", full.constData(), "tmpfs", 0, "size=16k") != 0)
            QSKIP(qPrintable(QStringLiteral("no small file system to fill: mounting a tmpfs needs root (%1)")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)))));
        {
            std::ofstream filler(full.toStdString() + "/filler", std::ios::binary);
            const std::string block(1024, 'x');
            for (int i = 0; i < 64 && filler; ++i)
                filler.write(block.data(), static_cast<std::streamsize>(block.size())).flush();
        }
        Bench bench;
        const bool saved_nothing = [&] {
            if (!bench.identify())
                return false;
            QTest::keyClick(bench.window.root, Qt::Key_L, Qt::ControlModifier);
            if (!bench.finished())
                return false;
            Dialogs dialogs;
            dialogs.then(Dialogs::file(QString::fromLocal8Bit(full) + QStringLiteral("/pack.log"))).then(Dialogs::ok());
            QTest::keyClick(bench.window.root, Qt::Key_S, Qt::ControlModifier);
            const QString said = QStringLiteral("/pack.log: write failed (No space left on device).");
            const bool box = dialogs.seen.size() == 2 && dialogs.seen[1].title == QStringLiteral("Log Not Saved") &&
                             dialogs.seen[1].text.endsWith(said);
            if (!box && dialogs.seen.size() == 2)
                qInfo().noquote() << dialogs.seen[1].title << dialogs.seen[1].text;
            return box && !QFileInfo::exists(QString::fromLocal8Bit(full) + QStringLiteral("/pack.log"));
        }();
        QVERIFY(::umount(full.constData()) == 0);
        QVERIFY(saved_nothing);
    }

    void string_states_fill_the_table()
    {
        vx7ksim::Options options;
        // The third state holds an escape character. The table has to show it as the four visible
        // characters \x1b and not pass the control byte on, which is what the doubled backslash in
        // the expected list stands for.
        options.identity.strings = {"NORMAL", "BALANCING", "FAULT \x1b[2J", "NORMAL", "OFF"};
        Bench bench(options);
        QVERIFY(bench.identify());
        QTest::keyClick(bench.window.root, Qt::Key_T, Qt::ControlModifier);
        QVERIFY(bench.finished());
        const QStringList expected{"NORMAL", "BALANCING", "FAULT \\x1b[2J", "NORMAL", "OFF"};
        for (int row = 0; row < 5; ++row) {
            QCOMPARE(bench.window->strings_tab->table_strings()->item(row, 0)->text(), QStringLiteral("String %1").arg(row + 1));
            QCOMPARE(bench.window->strings_tab->table_strings()->item(row, 1)->text(), expected[row]);
        }
        // The prefix matches four commands and R280 is the fifth, so each of the five strings was
        // read exactly once.
        QCOMPARE(bench.count("R27"), 4);
        QCOMPARE(bench.count("R280"), 1);
    }

    void maintenance_commands_ask_first_and_report_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("question");
        QTest::newRow("ACT->FLASH") << int(cellgate::Operation::ActToFlash) << "ACT->FLASH"
                                    << "Send ACT->FLASH to the pack?";
        QTest::newRow("RESET") << int(cellgate::Operation::Reset) << "RESET" << "Send RESET to the pack?";
        QTest::newRow("INIT SOC") << int(cellgate::Operation::InitSoc) << "COUNTER, INIT SOC"
                                  << "Send INIT SOC to the pack? (command COUNTER, INIT SOC)";
        QTest::newRow("INIT COUNTER") << int(cellgate::Operation::InitCounter) << "COUNTER, INIT COUNTER"
                                      << "Send INIT COUNTER to the pack? (command COUNTER, INIT COUNTER)";
    }

    // Each asks first, naming the action as its button does, and the
    // command line where that differs.
    void maintenance_commands_ask_first_and_report()
    {
        QFETCH(int, command);
        QFETCH(QString, line);
        QFETCH(QString, question);
        Bench bench;
        QVERIFY(bench.identify());
        QPushButton* button = bench.window->maintenance_tab->button_of(Operation(command));
        const QString name = button->text();
        Dialogs dialogs;
        dialogs.then(Dialogs::press(QStringLiteral("Cancel"))).then(Dialogs::press(QStringLiteral("Send ") + name));
        button->click();
        button->click();
        QVERIFY(bench.finished());
        QCOMPARE(dialogs.seen.size(), std::size_t(2));
        QCOMPARE(dialogs.seen[0].title, name);
        QVERIFY2(dialogs.seen[0].text.startsWith(question + QStringLiteral("\n\n")), qPrintable(dialogs.seen[0].text));
        QCOMPARE(bench.count(line.toStdString()), 1);
        QVERIFY2(status(bench, Operation(command))
                     .startsWith(QStringLiteral("The pack confirmed \"%1\" at ").arg(line)),
                 qPrintable(status(bench, Operation(command))));
        check_sentences(status(bench, Operation(command)));
    }

    // A wrong answer length reads "No Battery Connected" like a missing
    // pack; the box's details and the console view tell them apart.
    void failures_carry_the_packs_words()
    {
        vx7ksim::Options options;
        options.wrong_length = {{"R209", 1}};
        Bench bench(options);
        Dialogs dialogs;
        dialogs.then(Dialogs::ok());
        bench.window->button_identify->click();
        QTRY_VERIFY(!bench.window->identifying);
        QCOMPARE(dialogs.seen.size(), std::size_t(1));
        QCOMPARE(dialogs.seen[0].text, QStringLiteral("No Battery Connected"));
        QCOMPARE(dialogs.seen[0].detail, QStringLiteral("read_mdb_address - no match found: the pack answered "
                                                         "'209 = 17\\r10 chars answered\\rReady.' to R209."));

        QVERIFY(bench.activate());
        QTest::keyClick(bench.window.root, Qt::Key_F12);
        QVERIFY(bench.window->console_panel->isVisible());
        const QString port = QString::fromStdString(bench.simulator.port_path());
        QTRY_VERIFY(bench.window->console_panel->view_console()->toPlainText().contains(port + QStringLiteral(" > R209\\r")));
        const QStringList lines = bench.window->console_panel->view_console()->toPlainText().split('\n');
        const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
        for (const QString& line : lines)
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
        QCOMPARE(lines.filter(QStringLiteral("Mismatch: b'209 = 17' 9 10")).size(), 1);
        QCOMPARE(lines.filter(QStringLiteral(" > ")).size(), 2);  // EXIT, R209
        QCOMPARE(lines.filter(QStringLiteral(" < ")).size(), 2);
        // As a serial terminal shows the line, not as a script reads it.
        QVERIFY2(lines.filter(QStringLiteral(" < 209 = 17\\r10 chars answered\\rReady.")).size() == 1,
                 qPrintable(lines.join(QLatin1Char('\n'))));

        // Saved only when asked, and then as shown.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("console.txt"));
        dialogs.then(Dialogs::file(path));
        bench.window->console_panel->button_save_console()->click();
        QCOMPARE(QString::fromStdString(read_file(path)), lines.join('\n') + '\n');
    }

    // Ports come and go without "R"; values read on a port that went away
    // stay in view, marked, and the service area closes.
    void port_list_follows_the_ports()
    {
        Window window;
        auto simulator = std::make_unique<vx7ksim::Simulator>();
        const QString link = QString::fromStdString(simulator->registered_link());
        QTRY_VERIFY(window->dropdown->findText(link) >= 0);
        const int index = window->dropdown->findText(link);
        QTRY_VERIFY(window->dropdown->itemData(index, Qt::ToolTipRole).toString().startsWith(QStringLiteral("simulated VX7K pack on /dev/")));
        window->dropdown->setCurrentIndex(index);
        window->button_identify->click();
        QTRY_VERIFY(window->values_current());
        QTRY_VERIFY(window->log_tab->button_download_log()->isEnabled());

        simulator.reset();
        QTRY_VERIFY(window->identity->label_read_at->text().contains(QStringLiteral("no longer current")));
        QCOMPARE(window->button_identify->text(), QStringLiteral("Identified"));
        QVERIFY(window->label_serial_number->isVisible());
        QVERIFY(!window->values_current());
        QTRY_VERIFY(!window->log_tab->button_download_log()->isEnabled());
        QCOMPARE(window->dropdown->currentText(), link);

        // Another port chosen: the stale values go, and so does the port.
        vx7ksim::Simulator other;
        const QString other_link = QString::fromStdString(other.registered_link());
        QTRY_VERIFY(window->dropdown->findText(other_link) >= 0);
        window->dropdown->setCurrentIndex(window->dropdown->findText(other_link));
        QTRY_VERIFY(!window->label_serial_number->isVisible());
        QTRY_COMPARE(window->dropdown->findText(link), -1);
    }

    void the_port_used_last_is_chosen_at_the_next_start()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Starts from empty settings so that no port remembered earlier can be chosen, and the
        // same call at the end keeps this test's port from reaching a later one.
        QSettings().clear();
        vx7ksim::Simulator simulator;
        const QString link = QString::fromStdString(simulator.registered_link());
        {
            // The inner scope ends the first window before the second is created, as a restart of
            // the program would. The port counts as used because it was identified, not merely
            // selected.
            Window window({.port = {}, .remember_port = true});
            QTRY_VERIFY(window->dropdown->findText(link) >= 0);
            window->dropdown->setCurrentIndex(window->dropdown->findText(link));
            window->button_identify->click();
            QTRY_VERIFY(window->values_current());
        }
        Window window({.port = {}, .remember_port = true});
        // Compared at once and not polled: the remembered port has to be chosen by the time the
        // window has been set up.
        QCOMPARE(window->dropdown->currentText(), link);
        QSettings().clear();
    }

    // While one operation runs nothing else starts, and closing the window
    // asks first; a firmware transfer warns what a stop leaves behind.
    void closing_during_an_operation_asks_data()
    {
        QTest::addColumn<bool>("firmware");
        QTest::newRow("log download") << false;
        QTest::newRow("page transfer") << true;
    }

    void closing_during_an_operation_asks()
    {
        QFETCH(bool, firmware);
        vx7ksim::Options options;
        options.latency = std::chrono::milliseconds(40);
        // No erase time, so that the transfer reaches its pages quickly; the latency above then
        // keeps the long run of pages going while the close question is answered twice.
        options.erase_time = std::chrono::milliseconds(0);
        options.report_erase_total = true;
        auto bench = std::make_unique<Bench>(options);
        QVERIFY(bench->identify());
        QTemporaryDir dir;
        Dialogs dialogs;
        const Operation operation = firmware ? Operation::FirmwareUpdate : Operation::Log;
        if (firmware) {
            std::string pages;
            for (int i = 0; i < 200; ++i)
                pages += "PAGE\n";
            dialogs.then(Dialogs::file(write_page_file(dir, pages))).then(Dialogs::press(QStringLiteral("Erase and Update")));
            bench->window->firmware_tab->button_update_firmware()->click();
            // Waits for step 4 because the flash has been erased by then. The warning about a
            // needed new update, checked below, applies to that state.
            QTRY_VERIFY(status(*bench, operation).startsWith(QStringLiteral("Step 4 of 6: page ")));
        } else {
            bench->window->log_tab->button_download_log()->click();
            QTRY_VERIFY(status(*bench, operation).startsWith(QStringLiteral("Record ")));
        }
        QVERIFY(bench->window->working());
        QVERIFY(!bench->window->button_identify->isEnabled());
        QVERIFY(!bench->window->dropdown->isEnabled());
        QVERIFY(!bench->window->strings_tab->button_read_strings()->isEnabled());
        QVERIFY(bench->window->status_of(operation).bar->isVisible());
        // Calls the tab directly, past its disabled button. The check that no R276 was sent, at
        // the end of the test, shows that the call started nothing.
        bench->window->strings_tab->start();  // another way in does nothing either
        QTRY_VERIFY(!bench->window->button_refresh->isEnabled());

        // "Go On" must make close() return false and leave the window visible and working. The
        // second attempt, answered with "Stop and Close", is accepted.
        dialogs.then(Dialogs::press(QStringLiteral("Go On")));
        QVERIFY(!bench->window.root->close());
        QVERIFY(bench->window.root->isVisible());
        QVERIFY(bench->window->working());
        dialogs.then(Dialogs::press(QStringLiteral("Stop and Close")));
        QVERIFY(bench->window.root->close());
        // The firmware row sees four dialogs: the file, the erase question and the two close
        // questions. The log row sees just the two close questions.
        QCOMPARE(dialogs.seen.size(), std::size_t(firmware ? 4 : 2));
        const QString warning = dialogs.seen.back().text;
        QCOMPARE(warning.contains(QStringLiteral("it will need a new update")), firmware);

        // The window goes; its worker stops before its next command and lets
        // go of the port and of everything it shared with the window.
        const std::weak_ptr<const void> shared = bench->window->shared_state();
        bench->window.destroy();
        QTRY_VERIFY_WITH_TIMEOUT(shared.expired(), 5000);
        QCOMPARE(bench->count("R276"), 0);
        if (firmware) {
            // Fewer than the 200 pages and no reset prove that the worker stopped early and did
            // not finish the update in the background. The simulator is still alive here, so its
            // commands can be counted after the window is gone.
            QVERIFY(bench->count("FLASH->WRITE_PAGE") < 200);
            QCOMPARE(bench->count("RESET"), 0);
        } else {
            QVERIFY(bench->count("LOGREAD") < 32);
        }
        QCOMPARE(dialogs.unexpected, 0);
    }

    // The tabs' outcomes are of the pack they came from: the same pack
    // identified again keeps them, another pack clears them, the red
    // "no working firmware" with them.
    void another_pack_clears_the_outcomes()
    {
        vx7ksim::Options refusing;
        refusing.refuse_page = 1;
        refusing.register_port = true;
        // Its old firmware answers the identification after the refusal.
        refusing.two_banks = true;
        auto first = std::make_unique<vx7ksim::Simulator>(refusing);
        Window window;
        const QString first_link = QString::fromStdString(first->registered_link());
        QTRY_VERIFY(window->dropdown->findText(first_link) >= 0);
        window->dropdown->setCurrentIndex(window->dropdown->findText(first_link));
        const auto identify = [&window] {
            return servicepane_test::without_boxes([&window] {
                window->button_identify->click();
                return QTest::qWaitFor([&] { return !window->identifying && window->values_current(); }, 5000) &&
                       QTest::qWaitFor([&] { return window->log_tab->button_download_log()->isEnabled(); }, 2000);
            });
        };
        QVERIFY(identify());
        window->strings_tab->button_read_strings()->click();
        QTRY_VERIFY(status(window, Operation::Strings).startsWith(QStringLiteral("Read at ")));
        QTRY_VERIFY(window->firmware_tab->button_update_firmware()->isEnabled());
        QTemporaryDir dir;
        Dialogs dialogs;
        dialogs.then(Dialogs::file(write_page_file(dir, "A\nB\nC\n")))
            .then(Dialogs::press(QStringLiteral("Erase and Update")))
            .then(Dialogs::ok());
        window->firmware_tab->button_update_firmware()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window->working() && dialogs.done(), 10000);
        QVERIFY(window->status_marked(Operation::FirmwareUpdate));
        const QString failed = status(window, Operation::FirmwareUpdate);

        QVERIFY(identify());  // the same pack: its outcomes hold
        QCOMPARE(status(window, Operation::Strings).left(8), QStringLiteral("Read at "));
        check_sentences(status(window, Operation::Strings));
        QCOMPARE(status(window, Operation::FirmwareUpdate), failed);
        QVERIFY(window->status_marked(Operation::FirmwareUpdate));

        vx7ksim::Options other_pack;
        other_pack.identity.serial_number = "VX7K200A0002";
        vx7ksim::Simulator second(other_pack);
        const QString second_link = QString::fromStdString(second.registered_link());
        QTRY_VERIFY(window->dropdown->findText(second_link) >= 0);
        window->dropdown->setCurrentIndex(window->dropdown->findText(second_link));
        QVERIFY(identify());
        QCOMPARE(window->battery.snapshot().serial_number, std::string("VX7K200A0002"));
        // At the next refresh run, which shows the new pack.
        QTRY_COMPARE(status(window, Operation::Strings), QString());
        QCOMPARE(status(window, Operation::FirmwareUpdate), QString());
        QVERIFY(!window->status_marked(Operation::FirmwareUpdate));
        QCOMPARE(window->strings_tab->table_strings()->item(0, 1)->text(), QString());
        QCOMPARE(dialogs.unexpected, 0);
    }

    // A port that went away is marked so beside "R".
    void a_port_gone_is_marked()
    {
        auto simulator = std::make_unique<vx7ksim::Simulator>();
        Window window;
        const QString link = QString::fromStdString(simulator->registered_link());
        QTRY_VERIFY(window->dropdown->findText(link) >= 0);
        window->dropdown->setCurrentIndex(window->dropdown->findText(link));
        window->button_identify->click();
        QTRY_VERIFY(window->values_current());
        QCOMPARE(window->identity->label_port_name->text(), link);
        simulator.reset();
        QTRY_COMPARE(window->identity->label_port_name->text(), link + QStringLiteral(" (gone)"));
        QCOMPARE(window->dropdown->currentText(), link);  // the name the port opens by stays as it is
    }

    // Outside a page transfer a stop changes nothing on the pack: it asks
    // nothing first.
    void stop_ends_an_operation_between_commands()
    {
        vx7ksim::Options options;
        options.latency = std::chrono::milliseconds(40);
        Bench bench(options);
        QVERIFY(bench.identify());
        Dialogs dialogs;
        dialogs.then(Dialogs::ok());
        bench.window->log_tab->button_download_log()->click();
        QTRY_VERIFY(bench.count("LOGREAD") > 0);
        QTest::keyClick(bench.window.root, Qt::Key_Escape);
        QVERIFY(bench.finished());
        QCOMPARE(dialogs.seen.size(), std::size_t(1));
        QCOMPARE(dialogs.seen[0].text, QStringLiteral("Log Download Stopped"));
        QVERIFY2(dialogs.seen[0].detail.startsWith(QStringLiteral("Stopped on request")), qPrintable(dialogs.seen[0].detail));
        // The records that came before the stop are kept.
        QVERIFY2(status(bench, Operation::Log)
                     .startsWith(QStringLiteral("Stopped on request; nothing on the pack was changed. ")),
                 qPrintable(status(bench, Operation::Log)));
        check_sentences(status(bench, Operation::Log));
        QVERIFY(bench.count("LOGREAD") < 32);
        QVERIFY(!bench.window->status_of(Operation::Log).bar->isVisible());
        QTRY_VERIFY(bench.window->log_tab->button_download_log()->isEnabled());
        QTRY_VERIFY(bench.window->button_identify->isEnabled());
        QVERIFY(bench.window->dropdown->isEnabled());
    }

    // Once the flash is erased, a stop leaves the pack without firmware:
    // Esc and Stop ask first, "Go On" (the default, with a key of its own)
    // keeps the transfer going, and a stop is told as the warning it is.
    void stop_during_a_transfer_asks_first()
    {
        vx7ksim::Options options;
        options.latency = std::chrono::milliseconds(30);
        options.erase_time = std::chrono::milliseconds(0);
        options.report_erase_total = true;
        Bench bench(options);
        QVERIFY(bench.identify());
        QTemporaryDir dir;
        std::string pages;
        for (int i = 0; i < 100; ++i)
            pages += "PAGE\n";
        Dialogs dialogs;
        dialogs.then(Dialogs::file(write_page_file(dir, pages))).then(Dialogs::press(QStringLiteral("Erase and Update")));
        bench.window->firmware_tab->button_update_firmware()->click();
        // The flash has been erased by the time the page step shows, so from here on a stop must
        // ask first.
        QTRY_VERIFY(status(bench, Operation::FirmwareUpdate).startsWith(QStringLiteral("Step 4 of 6: page ")));

        QStringList buttons;
        QString default_button;
        // A handler of its own instead of a ready-made answer: it records the buttons and the
        // default of the box while it is open, then passes the box on to the usual "Go On" press.
        // The cast relies on this dialog being a message box, which is the one Esc opens here.
        dialogs.then([&](QWidget& dialog) {
            auto& box = static_cast<QMessageBox&>(dialog);
            for (QAbstractButton* button : box.buttons())
                buttons << button->text();
            default_button = box.defaultButton()->text();
            Dialogs::press(QStringLiteral("Go On"))(dialog);
        });
        QVERIFY(bench.activate());
        QTest::keyClick(bench.window.root, Qt::Key_Escape);
        QTRY_COMPARE(dialogs.seen.size(), std::size_t(3));
        QCOMPARE(dialogs.seen[2].title, QStringLiteral("Stop Firmware Update"));
        QVERIFY2(dialogs.seen[2].text.startsWith(QStringLiteral("The pack has no working firmware until an update completes")),
                 qPrintable(dialogs.seen[2].text));
        // The ampersand marks the button's keyboard mnemonic; the text given to Dialogs::press
        // leaves it out.
        QCOMPARE(default_button, QStringLiteral("&Go On"));
        // Sorted before the comparison because the order of a message box's buttons depends on the
        // platform's layout.
        buttons.sort();
        QCOMPARE(buttons, QStringList({QStringLiteral("&Go On"), QStringLiteral("&Stop Update")}));
        const int written = bench.count("FLASH->WRITE_PAGE");
        // Asks for more than two further pages, so that a page already under way when the question
        // was answered cannot pass for a transfer that goes on.
        QTRY_VERIFY(bench.count("FLASH->WRITE_PAGE") > written + 2);
        QVERIFY(bench.window->working());
        QVERIFY(!status(bench, Operation::FirmwareUpdate).endsWith(QStringLiteral("(stopping)")));

        // Answers the second stop, this time through the Stop button of the status row: the
        // question first, then the closing warning. With the file, the erase question and the
        // first stop question that makes the five dialogs counted below.
        dialogs.then(Dialogs::press(QStringLiteral("Stop Update"))).then(Dialogs::ok());
        bench.window->status_of(Operation::FirmwareUpdate).stop->click();
        QVERIFY(bench.finished());
        QVERIFY(bench.count("FLASH->WRITE_PAGE") < 100);
        QCOMPARE(bench.count("RESET"), 0);
        QTRY_COMPARE(dialogs.seen.size(), std::size_t(5));
        QCOMPARE(dialogs.seen[4].title, QStringLiteral("Pack Without Firmware"));
        QVERIFY2(dialogs.seen[4].text.startsWith(QStringLiteral("Firmware Update Stopped: the pack has no working firmware")),
                 qPrintable(dialogs.seen[4].text));
        QVERIFY2(dialogs.seen[4].detail.contains(QStringLiteral("stopped on request")), qPrintable(dialogs.seen[4].detail));
        QVERIFY(bench.window->status_marked(Operation::FirmwareUpdate));
        QCOMPARE(dialogs.unexpected, 0);
    }

    // Esc in a question that guards an erased pack never means Stop: the
    // update goes on to its end. In the question before the erase it
    // declines, and nothing is erased.
    void escape_in_a_question_never_stops_an_update_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("erased");
        QTest::newRow("stop") << QStringLiteral("Stop Firmware Update") << true;
        QTest::newRow("close") << QStringLiteral("Close") << true;
        QTest::newRow("update") << QStringLiteral("Update Firmware") << false;
    }

    void escape_in_a_question_never_stops_an_update()
    {
        QFETCH(QString, question);
        QFETCH(bool, erased);
        vx7ksim::Options options;
        options.latency = std::chrono::milliseconds(20);
        options.erase_time = std::chrono::milliseconds(0);
        options.report_erase_total = true;
        Bench bench(options);
        QVERIFY(bench.identify());
        QTemporaryDir dir;
        std::string pages;
        for (int i = 0; i < 40; ++i)
            pages += "PAGE\n";
        const auto escape = [](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); };
        Dialogs dialogs;
        dialogs.then(Dialogs::file(write_page_file(dir, pages)));
        dialogs.then(erased ? Dialogs::press(QStringLiteral("Erase and Update")) : escape);
        bench.window->firmware_tab->button_update_firmware()->click();
        if (erased) {
            QTRY_VERIFY(status(bench, Operation::FirmwareUpdate).startsWith(QStringLiteral("Step 4 of 6: page ")));
            dialogs.then(escape);
            if (question == QStringLiteral("Close")) {
                QVERIFY(!bench.window.root->close());
            } else {
                QVERIFY(bench.activate());
                QTest::keyClick(bench.window.root, Qt::Key_Escape);
            }
        }
        QVERIFY(bench.finished());
        QTRY_VERIFY(dialogs.done());
        QCOMPARE(dialogs.seen.back().title, question);
        QCOMPARE(dialogs.unexpected, 0);
        QCOMPARE(bench.count("FLASH->ERASE") > 0, erased);
        QCOMPARE(bench.count("FLASH->WRITE_PAGE"), erased ? 40 : 0);
        QCOMPARE(bench.count("RESET"), erased ? 1 : 0);
        QVERIFY(bench.window.root->isVisible());
    }

    // The window may go while a failure box of a worker is up: the worker
    // then finishes without it.
    void window_may_go_while_a_box_is_up()
    {
        vx7ksim::Options options;
        options.silent = {{"LOG"}};
        auto bench = std::make_unique<Bench>(options);
        QVERIFY(bench->identify());
        const std::weak_ptr<const void> shared = bench->window->shared_state();
        bool box_seen = false;
        Dialogs dialogs;
        dialogs.then([&](QWidget&) {
            box_seen = true;
            bench->window.destroy();
        });
        bench->window->log_tab->button_download_log()->click();
        QTRY_VERIFY(box_seen);
        QTRY_VERIFY_WITH_TIMEOUT(shared.expired(), 5000);
    }
    // A reader hears how a job ended, though the status text it lands in
    // has no focus: an identification, a log download and its saving.
    void outcomes_are_told_to_a_screen_reader()
    {
        static QStringList told;
        told.clear();
        QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (event->type() != QAccessible::Alert)
                return;
            if (QAccessibleInterface* source = event->accessibleInterface())
                told << source->text(QAccessible::Name) + QStringLiteral(" | ") +
                            source->text(QAccessible::Description);
        });
        // As when a reader is running, which tells Qt to send its events;
        // a platform without a bridge to one (offscreen) sends none.
        QAccessible::setActive(true);
        if (!QTest::qWaitFor([] { return QAccessible::isActive(); }, 500))
            QSKIP("No screen reader bridge on this platform: run under X (xcb)");
        const auto restore = qScopeGuard([] {
            QAccessible::installUpdateHandler(nullptr);
            QAccessible::setActive(false);
        });
        Bench bench;
        QVERIFY(bench.identify());
        QVERIFY2(told.size() == 1 && told.front().startsWith(QStringLiteral("Read at ")) &&
                     told.front().endsWith(QStringLiteral(" | Identified: VX7K, serial number VX7K200A0001, "
                                                          "firmware 1234, unit-id 17.")),
                 qPrintable(told.join(QLatin1Char('\n'))));
        told.clear();
        bench.window->log_tab->button_download_log()->click();
        QVERIFY(bench.finished());
        QVERIFY2(told.size() == 1 && told.front().startsWith(QStringLiteral("32 records received")),
                 qPrintable(told.join(QLatin1Char('\n'))));
        QTemporaryDir dir;
        Dialogs dialogs;
        dialogs.then(Dialogs::file(dir.filePath(QStringLiteral("pack.log"))));
        bench.window->log_tab->button_save_log()->click();
        QTRY_COMPARE(told.size(), 2);
        QVERIFY(told.back().startsWith(QStringLiteral("Saved ")));
    }
    // A page file dropped on the window opens the update's question, as one
    // chosen does; once it has run, the same file is one press away.
    void dropped_and_same_page_file_update()
    {
        Bench bench;
        QVERIFY(bench.identify());
        QTemporaryDir dir;
        const QString path = write_page_file(dir, "PAGE 0 AAAA\nPAGE 1 BBBB\n");
        QVERIFY(!bench.window->firmware_tab->button_same_file()->isVisible());

        QMimeData dragged;
        dragged.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bench.window.root, &enter);
        QVERIFY(enter.isAccepted());
        Dialogs dialogs;
        dialogs.then(Dialogs::press(QStringLiteral("Cancel")));
        QDropEvent drop(QPointF(40, 40), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bench.window.root, &drop);
        QVERIFY(drop.isAccepted());
        QTRY_COMPARE(dialogs.seen.size(), std::size_t(1));
        QVERIFY(bench.finished());
        QCOMPARE(dialogs.seen[0].title, QStringLiteral("Update Firmware"));
        QVERIFY(bench.simulator.pages().empty());  // declined: nothing written

        bench.window->tabs->setCurrentWidget(bench.window->firmware_tab);
        QTRY_VERIFY(bench.window->firmware_tab->button_same_file()->isVisible());
        QVERIFY(bench.window->firmware_tab->button_same_file()->toolTip().contains(QStringLiteral("image.pages")));
        dialogs.then(Dialogs::press(QStringLiteral("Erase and Update")));
        QTRY_VERIFY(bench.window->firmware_tab->button_same_file()->isEnabled());
        bench.window->firmware_tab->button_same_file()->click();
        QVERIFY(bench.finished());
        QVERIFY(dialogs.done());
        QCOMPARE(bench.simulator.pages(), (std::vector<std::string>{"PAGE 0 AAAA", "PAGE 1 BBBB"}));

        // Anything but one local file is not taken.
        QMimeData text;
        text.setText(QStringLiteral("PAGE 0 AAAA"));
        QDragEnterEvent refused(QPoint(40, 40), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bench.window.root, &refused);
        QVERIFY(!refused.isAccepted());
    }
};



// Creates the application object and runs the slots of FlowTest. The class with its Q_OBJECT is
// defined in this source file, so the generated moc code has to be included below it.
QTEST_MAIN(FlowTest)
#include "flow_test.moc"
