// SPDX-License-Identifier: Apache-2.0
// Faults of the pack and of the line, met through the service window: each
// case runs one operation against a simulated pack with one fault, through
// the real serial port and the window's workers. It must end as the case
// says, in its "Info" box with the cause in the detailed text, leave a
// window that identifies a healthy pack next, and leave no thread,
// descriptor or port lock behind.
#include <QtTest>

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QSet>
#include <QTemporaryDir>
#include <QThreadPool>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cellgate/serial_port.hpp"
#include "frame/config.hpp"
#include "vx7ksim/simulator.hpp"
#include "window_fixture.hpp"

using namespace std::chrono_literals;
using servicepane::Operation;
using servicepane_test::Dialogs;
using servicepane_test::Window;

namespace {

// What a case runs on the faulty pack. A service operation comes after an
// identification that the fault lets through.
enum class Run { Identification, LogDownload, PageTransfer };

// How a case must end. The texts are whole texts, in which PORT stands for
// the pack's port and # for a number.
struct Case {
    vx7ksim::Options fault;
    Run run = Run::Identification;
    double timeout = 0.2;  // config::TIMEOUT, in seconds
    QString box;           // the box's text; none, and an identified pack, when empty
    QString title = QStringLiteral("Info");  // the box's title
    QString detail;        // the box's detailed text
    QString status;        // a service operation's status row afterwards
    QStringList commands;  // what the pack received for the run, after the identification a service run needs
    // The seconds from the start to the box, or to the end: a lower bound
    // shows that a slow pack was waited for, an upper one that a babbling
    // one was not. 0 bounds nothing.
    double at_least = 0;
    double at_most = 0;
    // Why the window fails the check of the detailed text, or of the
    // status row: a defect the case shows.
    QString detail_defect;
    QString status_defect;

    Case at_timeout(double seconds) const
    {
        Case c = *this;
        c.timeout = seconds;
        return c;
    }
    Case taking(double least, double most) const
    {
        Case c = *this;
        c.at_least = least;
        c.at_most = most;
        return c;
    }
};

const QString NO_BATTERY = QStringLiteral("No Battery Connected");
const QStringList IDENTIFICATION{"EXIT", "R209", "R0", "R0", "R210", "R11"};

// Five pages, so that a transfer can fail in the middle of them.
constexpr const char* PAGES = "P0\nP1\nP2\nP3\nP4\n";

QRegularExpression whole(const QString& text, const QString& port)
{
    QString pattern = QRegularExpression::escape(text);
    pattern.replace(QStringLiteral("PORT"), QRegularExpression::escape(port));
    pattern.replace(QStringLiteral("\\#"), QStringLiteral("\\d+"));
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

int entries(const char* folder)
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

// Qt's raster engine paints on the global thread pool, which keeps its idle
// threads for half a minute; they are Qt's, and go before a count.
int threads()
{
    QThreadPool::globalInstance()->waitForDone();
    return entries("/proc/self/task");
}

// The count once it has held still for a moment: threads of an earlier case
// or of the store's opening may still be ending when a case begins, and a
// count taken among them would stand too high.
int settled_threads()
{
    int last = threads();
    for (int held = 0, waited = 0; held < 3 && waited < 200; ++waited) {
        QTest::qWait(100);
        const int now = threads();
        held = now == last ? held + 1 : 0;
        last = now;
    }
    return last;
}

// The window's service history keeps its store's files open for as long as
// the window lives, and SQLite opens and closes some of them as it goes
// (the write-ahead log, its index, the run locks): those are the store's,
// not what a case may leave behind.
int descriptors()
{
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
        n += target.find("/history.sqlite") == std::string::npos ? 1 : 0;
    }
    return n;
}

// Whether the lock file at `path` is this program's: Qt writes its holder's
// process id on the first line. A dropped line frees its pseudo-terminal's
// number, which a test running beside this one may take and lock.
bool ours(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) &&
           file.readLine().trimmed() == QByteArray::number(QCoreApplication::applicationPid());
}

// Qt's serial port holds a lock file LCK..<name> while a port is open: the
// name is the path below /dev/, or the whole path, with '/' as '_', in the
// first of its lock folders that it may write. One of this program's left
// over would keep the port from opening again.
int port_locks(const QStringList& ports)
{
    QSet<QString> folders;
    for (const QString& folder : {QStringLiteral("/var/lock"), QStringLiteral("/run/lock"), QDir::tempPath()}) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();  // /var/lock is often /run/lock
        if (!canonical.isEmpty())
            folders.insert(canonical);
    }
    int n = 0;
    for (QString name : ports) {
        if (name.startsWith(QLatin1String("/dev/")))
            name.remove(0, 5);
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        for (const QString& folder : folders)
            n += ours(folder + QStringLiteral("/LCK..") + name) ? 1 : 0;
    }
    return n;
}

// A simulated pack on a port that the window lists, as if plugged in.
struct Pack {
    explicit Pack(vx7ksim::Options options = {})
        : simulator((options.register_port = true, std::move(options))),
          link(QString::fromStdString(simulator.registered_link()))
    {
    }

    QStringList ports() const { return {link, QString::fromStdString(simulator.port_path())}; }
    QStringList commands() const
    {
        QStringList out;
        for (const std::string& command : simulator.commands())
            out << QString::fromStdString(command);
        return out;
    }

    vx7ksim::Simulator simulator;
    const QString link;
};

// "R", as a technician presses it once the pack is plugged in, and the
// pack's port chosen once the list shows it.
bool choose(servicepane::ServiceWindow& window, const Pack& pack)
{
    if (!QTest::qWaitFor([&] { return window.button_refresh->isEnabled(); }, 5000))
        return false;
    window.button_refresh->click();
    if (!QTest::qWaitFor([&] { return window.dropdown->findText(pack.link) >= 0; }, 5000))
        return false;
    window.dropdown->setCurrentIndex(window.dropdown->findText(pack.link));
    return window.dropdown->currentText() == pack.link;
}

bool idle(servicepane::ServiceWindow& window)
{
    return !window.identifying && !window.working();
}

// A successful identification, and the service area open after it.
bool identify(servicepane::ServiceWindow& window)
{
    return servicepane_test::without_boxes([&] {
        if (!QTest::qWaitFor([&] { return window.button_identify->isEnabled(); }, 5000))
            return false;
        window.button_identify->click();
        return QTest::qWaitFor([&] { return idle(window) && window.values_current(); }, 20000) &&
               QTest::qWaitFor([&] { return window.log_tab->button_download_log()->isEnabled(); }, 5000);
    });
}

vx7ksim::Options with(const std::function<void(vx7ksim::Options&)>& fault)
{
    vx7ksim::Options options;
    options.erase_time = 0ms;  // the erase reports its total at the first look
    options.report_erase_total = true;
    fault(options);
    return options;
}

vx7ksim::Options silent(const char* command, int times, int after = 0)
{
    return with([=](vx7ksim::Options& o) { o.silent = {{command, times, after}}; });
}

QStringList log_download_commands(int records)
{
    QStringList commands{"EXIT", "TRACE OFF", "LOG"};
    for (int i = 1; i <= records; ++i)
        commands << QStringLiteral("LOGREAD%1").arg((5 + i) % 32);  // oldest first after the last, 5
    return commands;
}

// What the status row adds of a log download cut after `records` records,
// after the cause's full stop.
QString kept_of_cut_log(int records)
{
    QStringList missing;
    for (int i = records + 1; i <= 32; ++i)
        missing << QString::number((5 + i) % 32);
    return QStringLiteral(" %1 of 32 records received and kept, # bytes; records %2 and %3 did not arrive whole "
                          "(empty or cut off).")
        .arg(records)
        .arg(missing.mid(0, missing.size() - 1).join(QStringLiteral(", ")), missing.back());
}

// The dry run's R5, then the update's R5, its erase, one look at it, and the pages.
QStringList page_transfer_commands(int pages)
{
    QStringList commands{"R5", "R5", "FLASH->ERASE", "FLASH->ERASED_PAGE"};
    for (int page = 0; page < pages; ++page)
        commands << QStringLiteral("FLASH->WRITE_PAGE P%1").arg(page);
    return commands;
}

// A box's words: its text a heading of a few words, or sentences; its
// details sentences. A sentence begins with a capital, a figure or a name as
// written (a port, a console function), never with a plain word in lower
// case, and the text ends with one full stop.
bool sentences(const QString& text)
{
    static const QRegularExpression lower_start(QStringLiteral("(^|[.!?]\\s+|\\n)[a-z][a-z'-]*([\\s,:;.]|$)"));
    return !lower_start.match(text).hasMatch() && text.endsWith(QLatin1Char('.')) && !text.endsWith(QStringLiteral(".."));
}

bool heading(const QString& text)
{
    static const QRegularExpression marks(QStringLiteral("[.:;!?\\n]"));
    return !text.contains(marks);
}

Case on(vx7ksim::Options fault, QStringList commands)
{
    Case c;
    c.fault = std::move(fault);
    c.commands = std::move(commands);
    return c;
}

// An identification that goes through: no box.
Case identified(vx7ksim::Options fault, QStringList commands)
{
    return on(std::move(fault), std::move(commands));
}

// An identification that ends in "No Battery Connected" with the cause in
// the details.
Case no_battery(vx7ksim::Options fault, const QString& cause, QStringList commands)
{
    Case c = on(std::move(fault), std::move(commands));
    c.box = NO_BATTERY;
    c.detail = cause;
    return c;
}

// A service operation that goes through, and what its status row says.
Case service_outcome(Run run, vx7ksim::Options fault, const QString& status, QStringList commands)
{
    Case c = on(std::move(fault), std::move(commands));
    c.run = run;
    c.status = status;
    return c;
}

// A service operation that fails: its box names the operation, and its
// message is the cause, in the details and in the status row, where it
// ends with one full stop.
Case service_failure(Run run, vx7ksim::Options fault, const QString& message, QStringList commands)
{
    const QString stop = message.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".");
    Case c = service_outcome(run, std::move(fault), QStringLiteral("Failed: ") + message + stop, std::move(commands));
    c.box = run == Run::LogDownload ? QStringLiteral("Log Download Failed") : QStringLiteral("Firmware Update Failed");
    c.detail = message + stop;
    return c;
}

// The console's trace line as a failure's message shows it, escaped.
const QString TRACE_LINE = QStringLiteral("TRACE U=53.12V I=-4.1A SOC=87% T=24C\\r\\n");

// How a page transfer that stopped at page 3 of 5 for `why` is told, from
// its first word `the` on.
QString page_transfer_stopped(const QString& the, const QString& why)
{
    return the + QStringLiteral(" flash was erased and the update stopped at page 3 of 5 (") + why +
           QStringLiteral("). The pack has no working firmware until an update completes: run the update again.");
}

// A page transfer that fails after the erase, for `why`: a warning box says
// how the pack is left, its details say why in sentences, and the status
// row the same after "Failed: ".
Case without_firmware(vx7ksim::Options fault, const QString& why, QStringList commands)
{
    Case c = service_failure(Run::PageTransfer, std::move(fault), page_transfer_stopped(QStringLiteral("the"), why),
                             std::move(commands));
    c.detail = page_transfer_stopped(QStringLiteral("The"), why);
    c.title = QStringLiteral("Pack Without Firmware");
    c.box = QStringLiteral("Firmware Update Failed: the pack has no working firmware until an update completes. Keep "
                           "it connected and run the update again.");
    return c;
}

}  // namespace

Q_DECLARE_METATYPE(Case)

class FaultsTest : public QObject {
    Q_OBJECT

    double saved_timeout_ = 0;

private slots:
    void initTestCase()
    {
        saved_timeout_ = config::TIMEOUT;
        // The MIME database, which the first file dialog loads, keeps its
        // cache open for the rest of the process: loaded here, it is no
        // descriptor that a case leaves behind.
        QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain"));
    }
    void cleanup() { config::TIMEOUT = saved_timeout_; }
    void init()
    {
        // A Qt warning here is one a technician would see (a port used from
        // the wrong thread, a thread destroyed while running). The offscreen
        // platform's note on message boxes is the exception.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!This plugin does not support propagateSizeHints).*")));
    }

    // The leftovers check looks for the lock by the name Qt gives it; it
    // must see the lock of a port that is open, or it proves nothing.
    void port_lock_is_seen_while_the_port_is_open()
    {
        Pack pack;
        QCOMPARE(port_locks(pack.ports()), 0);
        std::unique_ptr<tellwire::Port> port = cellgate::init_serial(pack.link.toStdString());
        QCOMPARE(port_locks(pack.ports()), 1);
        port->close();
        QCOMPARE(port_locks(pack.ports()), 0);
    }

    void fault_ends_as_it_must_data()
    {
        QTest::addColumn<Case>("c");
        const auto add = [](const char* name, const Case& c) { QTest::newRow(name) << c; };

        // One unanswered EXIT is asked again; the answer to R209 is what
        // shows a pack, so even two go by.
        add("silent on the first EXIT", identified(silent("EXIT", 1), QStringList{"EXIT"} + IDENTIFICATION));
        add("silent on both EXITs", identified(silent("EXIT", 2), QStringList{"EXIT"} + IDENTIFICATION));
        add("silent on R209",
            no_battery(silent("R209", 1), "read_mdb_address - no match found: no answer to R209 within 0.2 s.", {"EXIT", "R209"}));
        add("silent on the first R0",
            no_battery(silent("R0", 1), "get_firmware - no match found: no answer to R0 within 0.2 s.", {"EXIT", "R209", "R0"}));
        add("silent on the second R0",
            no_battery(silent("R0", 1, 1), "get_firmware_short - no match found: no answer to R0 within 0.2 s.",
                       {"EXIT", "R209", "R0", "R0"}));
        add("silent on R210",
            no_battery(silent("R210", 1), "get_serial_number - no match found: no answer to R210 within 0.2 s.",
                       IDENTIFICATION.mid(0, 5)));
        add("silent on R11", no_battery(silent("R11", 1),
                       "get_bms_serial_number - no match found: no answer to R11 within 0.2 s.", IDENTIFICATION));

        add("wrong answer length", no_battery(with([](vx7ksim::Options& o) { o.wrong_length = {{"R0", 1}}; }),
                                              "get_firmware - no match found: the pack answered '000 = mcu_app "
                                              "1.2.3.4\\r23 chars answered\\rReady.' to R0.",
                                              {"EXIT", "R209", "R0"}));
        // The console's framing is CR alone: a line feed after each CR
        // starts the next line, and no answer-length line reads as one.
        add("CR LF line ends", no_battery(with([](vx7ksim::Options& o) { o.crlf = true; }),
                                          "read_mdb_address - no match found: the pack answered '\\n209 = "
                                          "17\\r\\n9 chars answered\\r\\nReady.' to R209.",
                                          {"EXIT", "EXIT", "R209"}));
        // At the default timeout: R209's 33 bytes take over 3 s, each
        // within 100 ms of the one before.
        add("a trickle of one byte every 100 ms",
            identified(with([](vx7ksim::Options& o) { o.trickle = {{"R209", 1}}; }), IDENTIFICATION)
                .at_timeout(1.0)
                .taking(3.0, 0));
        // The read ends at 1 MiB, at once, and what came is no answer.
        add("a 1 MiB line without a terminator",
            no_battery(with([](vx7ksim::Options& o) { o.unterminated = {{"R209", 1}}; }),
                       "read_mdb_address - no match found: the pack answered '" + QString(120, 'x') +
                           "...' to R209.",
                       {"EXIT", "R209"}));
        add("bytes above 0x7F",
            no_battery(with([](vx7ksim::Options& o) { o.identity.serial_number = "VX7K\xe9" "200A0001"; }),
                       "Answer byte 0xe9 at position 10 is not ASCII: the pack answered '210 = "
                       "VX7K\\xe9200A0001' to R210.",
                       IDENTIFICATION.mid(0, 5)));
        // Ten read timeouts of 0.2 s for each read, while trace lines keep
        // coming: EXIT gives false and is sent again, then R209 finds no answer.
        add("a console that never falls silent",
            no_battery(with([](vx7ksim::Options& o) {
                           o.trace_interval = 50ms;
                           o.silent = {{"EXIT", -1}, {"R209", -1}};
                       }),
                       "read_mdb_address - no match found: the pack answered '" + TRACE_LINE + TRACE_LINE +
                           TRACE_LINE + "TRACE ...' to R209 (PORT: the line kept talking: no answer ended within "
                                        "2 s, though # bytes arrived).",
                       {"EXIT", "EXIT", "R209"})
                .taking(6.0, 8.0));

        add("line dropped during an identification",
            no_battery(with([](vx7ksim::Options& o) { o.drop_after = 3; }),
                       "PORT: device disconnected: the line went away at R0.",
                       {"EXIT", "R209", "R0"}));
        // After the identification: the log's three commands and ten records.
        Case dropped_in_log = service_failure(Run::LogDownload, with([](vx7ksim::Options& o) { o.drop_after = 6 + 3 + 10; }),
                                              "PORT: device disconnected: the line went away at LOGREAD16",
                                              log_download_commands(10));
        dropped_in_log.status += kept_of_cut_log(10);
        add("line dropped during a log download", dropped_in_log);
        // After the identification: the four commands before the pages, and two pages.
        add("line dropped during a page transfer",
            without_firmware(with([](vx7ksim::Options& o) { o.drop_after = 6 + 4 + 2; }),
                             "PORT: device disconnected: the line went away at page 3 of 5",
                             page_transfer_commands(2)));

        // The third page finds the pack restarting, and its start-up line
        // comes in place of an answer.
        add("pack restarting during a page transfer",
            without_firmware(with([](vx7ksim::Options& o) {
                                 o.restart = {{"FLASH->WRITE_PAGE *", 1, 2}};
                                 o.restart_time = 50ms;
                             }),
                             "write_flash_sector - no match found: the pack answered 'VX7K BMS restarted' to page 3 "
                             "of 5",
                             page_transfer_commands(3)));
        // Record 11 finds the pack restarting: its start-up line is no record.
        Case restart_in_log = service_outcome(
            Run::LogDownload, with([](vx7ksim::Options& o) {
                o.restart = {{"LOGREAD*", 1, 5}};
                o.restart_time = 50ms;
            }),
            "32 records received, # bytes; record 11 did not arrive whole (empty or cut off).",
            log_download_commands(32));
        restart_in_log.status_defect = QStringLiteral(
            "the start-up line \"VX7K BMS restarted\" is taken for record 11, and the log for complete");
        add("pack restarting during a log download", restart_in_log);
    }

    void fault_ends_as_it_must()
    {
        QFETCH(Case, c);

        config::TIMEOUT = c.timeout;
        Window window;
        // The window opens its service history on a thread of its own, which
        // starts the store's: both count once the store is open.
        QTRY_VERIFY(window->history_tab->label_history_status()->text().startsWith(QStringLiteral("Recording in ")));
        const int threads_before = settled_threads();
        const int descriptors_before = descriptors();
        {
            Pack pack(c.fault);
            QVERIFY(choose(*window, pack));
            QCOMPARE(port_locks(pack.ports()), 0);
            qsizetype served_before = 0;
            if (c.run != Run::Identification) {
                QVERIFY(identify(*window));
                served_before = pack.commands().size();
            }

            QTemporaryDir dir;
            Dialogs dialogs;
            QElapsedTimer clock;
            std::optional<qint64> box_after_ms;
            int threads_with_box_up = 0;
            if (c.run == Run::PageTransfer) {
                const QString path = dir.filePath(QStringLiteral("image.pages"));
                std::ofstream(path.toStdString(), std::ios::binary) << PAGES;
                dialogs.then(Dialogs::file(path)).then(Dialogs::press(QStringLiteral("Erase and Update")));
            }
            if (!c.box.isEmpty()) {
                dialogs.then([&](QWidget& box) {
                    box_after_ms = clock.elapsed();
                    threads_with_box_up = threads();
                    Dialogs::ok()(box);
                });
            }
            clock.start();
            switch (c.run) {
            case Run::Identification: window->button_identify->click(); break;
            case Run::LogDownload: window->log_tab->button_download_log()->click(); break;
            case Run::PageTransfer: window->firmware_tab->button_update_firmware()->click(); break;
            }
            QTRY_VERIFY_WITH_TIMEOUT(idle(*window), 20000);
            const double seconds = static_cast<double>(box_after_ms.value_or(clock.elapsed())) / 1000.0;

            QVERIFY(dialogs.done());
            QCOMPARE(dialogs.unexpected, 0);
            if (c.box.isEmpty()) {
                QCOMPARE(dialogs.seen.size(), std::size_t(c.run == Run::PageTransfer ? 2 : 0));
                QTRY_VERIFY(window->values_current());
            } else {
                QVERIFY(box_after_ms.has_value());
                const servicepane_test::SeenDialog& box = dialogs.seen.back();
                QCOMPARE(box.title, c.title);
                QVERIFY2(whole(c.box, pack.link).match(box.text).hasMatch(), qPrintable(box.text));
                // The worker waited for the box to close: the count sees workers.
                QVERIFY(threads_with_box_up > threads_before);
                if (!c.detail_defect.isEmpty())
                    QEXPECT_FAIL("", qPrintable(c.detail_defect), Continue);
                QVERIFY2(whole(c.detail, pack.link).match(box.detail).hasMatch(), qPrintable(box.detail));
                QVERIFY2(heading(box.text) || sentences(box.text), qPrintable(box.text));
                QVERIFY2(sentences(box.detail), qPrintable(box.detail));
            }
            if (c.at_least > 0)
                QVERIFY2(seconds >= c.at_least, qPrintable(QString::number(seconds)));
            if (c.at_most > 0)
                QVERIFY2(seconds <= c.at_most, qPrintable(QString::number(seconds)));
            QCOMPARE(pack.commands().mid(served_before), c.commands);

            // The port was let go before the operation counted as over.
            QCOMPARE(port_locks(pack.ports()), 0);
            QTRY_VERIFY(window->button_identify->isEnabled());
            QTRY_VERIFY(window->button_refresh->isEnabled());
            QVERIFY(window->dropdown->isEnabled());
            if (c.run == Run::Identification) {
                QVERIFY(!window->progressbar->isVisible());
                QCOMPARE(window->battery.connected(), c.box.isEmpty());
            } else {
                const servicepane::StatusRow& row =
                    window->status_of(c.run == Run::LogDownload ? Operation::Log : Operation::FirmwareUpdate);
                QVERIFY(!row.bar->isVisible());
                QVERIFY(!row.stop->isVisible());
                if (!c.status_defect.isEmpty())
                    QEXPECT_FAIL("", qPrintable(c.status_defect), Continue);
                QVERIFY2(whole(c.status, pack.link).match(row.text->text()).hasMatch(), qPrintable(row.text->text()));
                // The values read before still hold: the service area opens again.
                QTRY_VERIFY(window->log_tab->button_download_log()->isEnabled());
            }
        }

        // The next operation, on a healthy pack.
        {
            Pack healthy;
            QVERIFY(choose(*window, healthy));
            QVERIFY(identify(*window));
            QTRY_COMPARE(window->label_serial_number->text(), QStringLiteral("SN:    VX7K200A0001"));
            QCOMPARE(healthy.commands(), IDENTIFICATION);
            QCOMPARE(port_locks(healthy.ports()), 0);
        }

        // Returned as soon as they are; a loaded machine may take many seconds.
        // Each count is taken once a poll and the first that comes back
        // counts: the port watch may hold a descriptor of its own for a
        // moment, and a second count taken to report the first could see it.
        QVERIFY2(QTest::qWaitFor([&] { return threads() <= threads_before; }, 60000),
                 qPrintable(QStringLiteral("%1 threads, %2 before").arg(threads()).arg(threads_before)));
        QVERIFY2(QTest::qWaitFor([&] { return descriptors() <= descriptors_before; }, 60000),
                 qPrintable(QStringLiteral("%1 descriptors, %2 before").arg(descriptors()).arg(descriptors_before)));
    }
};

QTEST_MAIN(FaultsTest)
#include "faults_test.moc"
