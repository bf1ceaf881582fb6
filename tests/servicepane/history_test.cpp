// SPDX-License-Identifier: Apache-2.0
// The window's service history against the simulated console on a
// pseudo-terminal: what each identification and operation leaves in a
// SQLite store of the test's own, what the window makes of it, and how a
// store that cannot record holds the pack off.
#include <QtTest>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

#include "servicebook/history.hpp"
#include "frame/config.hpp"
#include "history_model.hpp"
#include "history_own_server.hpp"
#include "log_text.hpp"
#include "vx7ksim/simulator.hpp"
#include "window_fixture.hpp"

using servicepane::Operation;
using servicepane_test::Dialogs;
using servicepane_test::Window;

namespace {

std::string read_file(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const QString& path, const std::string& bytes)
{
    std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc) << bytes;
}

// The records as the store holds them, read beside the window, as vx7k would.
std::vector<servicebook::HistoryEntry> stored(const QString& store, const std::string& serial = {})
{
    return servicebook::History::open(store.toStdString(), {"history-test", "1"})->entries(serial);
}

// A pack on a pseudo-terminal, and the window started on its port with the
// store named for this run, as `packwarden --port P --history-url S` starts.
struct Bench {
    Bench(const QString& store, vx7ksim::Options options = {})
        : simulator((options.register_port = false, std::move(options))),
          window(servicepane::ServiceOptions{.port = simulator.port_path(), .remember_port = false},
                 servicepane::HistoryOptions{.url = store.toStdString()})
    {
    }

    bool identify()
    {
        return servicepane_test::without_boxes([this] {
            if (!QTest::qWaitFor([this] { return window->button_identify->isEnabled(); }, 5000))
                return false;
            window->button_identify->click();
            return QTest::qWaitFor([this] { return !window->identifying && window->values_current(); }, 5000) &&
                   QTest::qWaitFor([this] { return window->log_tab->button_download_log()->isEnabled(); }, 2000);
        });
    }

    bool finished() { return QTest::qWaitFor([this] { return !window->working(); }, 10000); }

    // The History tab shows `rows` records.
    bool shows(int rows)
    {
        return QTest::qWaitFor([this, rows] { return window->history_tab->table_history()->model()->rowCount() == rows; },
                               5000);
    }

    QString cell(int row, int column) const
    {
        const QAbstractItemModel& model = *window->history_tab->table_history()->model();
        return model.data(model.index(row, column)).toString();
    }

    vx7ksim::Simulator simulator;
    testsupport::ShownWindow<servicepane::ServiceWindow> window;
};

enum Column { Started, Kind, Outcome, Port, Firmware, Details, Message, User, Tool };

QString write_pages(const QTemporaryDir& dir, const std::string& text)
{
    const QString path = dir.filePath(QStringLiteral("image.pages"));
    write_file(path, text);
    return path;
}

}  // namespace

class HistoryTest : public QObject {
    Q_OBJECT

    double saved_timeout_ = 0;
    std::unique_ptr<QTemporaryDir> dir_;
    QString store_;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        saved_timeout_ = config::TIMEOUT;
        config::TIMEOUT = 0.3;
    }
    void cleanupTestCase() { config::TIMEOUT = saved_timeout_; }
    void init()
    {
        QSettings().clear();  // recording on, the default store
        dir_ = std::make_unique<QTemporaryDir>();
        store_ = dir_->filePath(QStringLiteral("history.sqlite"));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!This plugin does not support propagateSizeHints).*")));
    }

    void an_identification_and_an_address_change_leave_their_rows()
    {
        Bench bench(store_);
        QVERIFY(bench.identify());
        QVERIFY(bench.shows(1));
        bench.window->address_tab->edit_unit_id()->setText(QStringLiteral("21"));
        Dialogs dialogs;
        dialogs.then(Dialogs::press(QStringLiteral("Change Address")));
        bench.window->address_tab->button_change_address()->click();
        QVERIFY(bench.finished());
        QVERIFY(bench.shows(2));

        const std::vector<servicebook::HistoryEntry> entries = stored(store_, "VX7K200A0001");
        QCOMPARE(entries.size(), std::size_t(2));
        const servicebook::HistoryEntry& change = entries[0];
        const servicebook::HistoryEntry& identification = entries[1];
        QCOMPARE(change.operation, std::string("set-address"));
        QCOMPARE(change.outcome, servicebook::Outcome::Ok);
        QCOMPARE(change.address_before, std::optional<std::int64_t>(17));
        QCOMPARE(change.address_after, std::optional<std::int64_t>(21));
        QCOMPARE(identification.operation, std::string("identify"));
        QCOMPARE(identification.outcome, servicebook::Outcome::Ok);
        QCOMPARE(identification.unit_id, std::optional<std::int64_t>(17));
        QCOMPARE(identification.bms_serial, std::optional<std::string>("BMS_0815"));
        for (const servicebook::HistoryEntry& entry : entries) {
            QCOMPARE(entry.port, bench.simulator.port_path());
            QCOMPARE(entry.tool_version, std::string("packwarden ") + PACKWARDEN_VERSION);
            QVERIFY(entry.ended_at.has_value());
        }

        // Newest first, as the technician reads it.
        QCOMPARE(bench.cell(0, Kind), QStringLiteral("Address Change"));
        QCOMPARE(bench.cell(0, Outcome), QStringLiteral("OK"));
        QCOMPARE(bench.cell(0, Details), QStringLiteral("address 17 → 21"));
        QCOMPARE(bench.cell(1, Kind), QStringLiteral("Identification"));
        QCOMPARE(bench.cell(1, Firmware), QString::fromStdString(bench.window->battery.snapshot().firmware_version));
        QCOMPARE(dialogs.unexpected, 0);
    }

    // The status line names the store: a long path wraps onto a second
    // line, which has the room of a line in the font the window's style
    // gives it, not in the font the label had before it was styled.
    void a_long_store_path_has_its_second_line()
    {
        Bench bench(dir_->filePath(QStringLiteral("a-folder-whose-name-takes-the-path-to-a-second-line/history.sqlite")));
        bench.window->tabs->setCurrentWidget(bench.window->history_tab);
        QLabel* status = bench.window->history_tab->label_history_status();
        QTRY_VERIFY(status->text().startsWith(QStringLiteral("Recording in ")));
        const int two_lines = 2 * status->fontMetrics().lineSpacing();
        QTRY_VERIFY(status->heightForWidth(status->width()) >= two_lines);
        QVERIFY2(status->height() >= two_lines,
                 qPrintable(QStringLiteral("%1 pixels for two lines of %2").arg(status->height()).arg(two_lines)));
    }

    void a_failed_identification_is_recorded_with_its_reason()
    {
        vx7ksim::Options silent;
        silent.silent = {{"*"}};
        Bench bench(store_, silent);
        QTRY_VERIFY(bench.window->button_identify->isEnabled());
        Dialogs dialogs;
        dialogs.then(Dialogs::ok());
        bench.window->button_identify->click();
        QTRY_VERIFY(dialogs.done() && !bench.window->identifying);
        QTRY_COMPARE(stored(store_).size(), std::size_t(1));
        QTRY_VERIFY(stored(store_)[0].outcome != servicebook::Outcome::Started);
        const servicebook::HistoryEntry entry = stored(store_)[0];
        QCOMPARE(entry.outcome, servicebook::Outcome::Failed);
        QVERIFY2(entry.message.starts_with("No Battery Connected: "), entry.message.c_str());
        QVERIFY(!entry.serial_number);
    }

    void a_stored_log_is_the_log_shown_byte_for_byte_data()
    {
        QTest::addColumn<std::vector<int>>("cut");
        QTest::addColumn<int>("outcome");
        QTest::newRow("32 records") << std::vector<int>{} << int(servicebook::Outcome::Ok);
        // Kept with what did arrive, and failed as vx7k records it.
        QTest::newRow("cut records") << std::vector<int>{3, 17} << int(servicebook::Outcome::Failed);
    }

    void a_stored_log_is_the_log_shown_byte_for_byte()
    {
        QFETCH(std::vector<int>, cut);
        QFETCH(int, outcome);
        vx7ksim::Options options;
        options.cut_records = cut;
        Bench bench(store_, options);
        QVERIFY(bench.identify());
        bench.window->log_tab->button_download_log()->click();
        QVERIFY(bench.finished());
        QVERIFY(bench.shows(2));

        const servicebook::HistoryEntry entry = stored(store_, "VX7K200A0001")[0];
        QCOMPARE(entry.operation, std::string("log"));
        QCOMPARE(int(entry.outcome), outcome);
        QCOMPARE(entry.log_missing, (cut.empty() ? std::vector<int>{} : std::vector<int>{17, 3}));
        const std::optional<std::string> log =
            servicebook::History::open(store_.toStdString(), {"history-test", "1"})->stored_log(entry.id);
        QVERIFY(log.has_value());
        QCOMPARE(bench.window->log_tab->view_log()->toPlainText(), servicepane::log_display_text(*log));

        // The Log tab's save and the History tab's give the same bytes.
        const QString shown = dir_->filePath(QStringLiteral("shown.log"));
        const QString kept = dir_->filePath(QStringLiteral("kept.log"));
        Dialogs dialogs;
        dialogs.then(Dialogs::file(shown)).then(Dialogs::file(kept));
        bench.window->log_tab->button_save_log()->click();
        bench.window->history_tab->table_history()->selectRow(0);
        QVERIFY(bench.window->history_tab->button_save_stored_log()->isEnabled());
        bench.window->history_tab->button_save_stored_log()->click();
        QTRY_VERIFY(bench.window->history_tab->label_history_status()->text().startsWith(QStringLiteral("Saved ")));
        QCOMPARE(read_file(shown), *log);
        QCOMPARE(read_file(kept), *log);
        QCOMPARE(dialogs.unexpected, 0);
    }

    void a_stop_on_request_reads_as_interrupted()
    {
        vx7ksim::Options slow;
        slow.latency = std::chrono::milliseconds(30);
        Bench bench(store_, slow);
        QVERIFY(bench.identify());
        bench.window->log_tab->button_download_log()->click();
        Dialogs dialogs;
        dialogs.then(Dialogs::ok());
        QTRY_VERIFY(bench.window->status_of(Operation::Log).stop->isVisible());
        bench.window->stop_operation();
        QVERIFY(bench.finished());
        QVERIFY(bench.shows(2));
        const servicebook::HistoryEntry entry = stored(store_, "VX7K200A0001")[0];
        QCOMPARE(entry.operation, std::string("log"));
        QCOMPARE(entry.outcome, servicebook::Outcome::Interrupted);
        QCOMPARE(bench.cell(0, Outcome), QStringLiteral("Interrupted"));
    }

    // A server that stops answering holds up no operation: a download whose
    // record cannot begin, stopped while it waits, ends at the Stop (or at
    // the store's deadline) with nothing sent and the reason told, instead of
    // staying at "(stopping)".
    void a_frozen_store_holds_up_no_download()
    {
        historytest::OwnServer server;
        if (!server.skip_reason.empty())
            QSKIP(qPrintable(QString::fromStdString("no PostgreSQL server: " + server.skip_reason)));
        const QString location = QString::fromStdString(server.location());
        vx7ksim::Options slow;
        slow.latency = std::chrono::milliseconds(20);
        Bench bench(location, slow);
        QVERIFY(bench.identify());
        const auto reads = [&bench] {
            const std::vector<std::string> commands = bench.simulator.commands();
            return std::count_if(commands.begin(), commands.end(),
                                 [](const std::string& command) { return command.starts_with("LOGREAD"); });
        };

        server.freeze();
        Dialogs dialogs;
        dialogs.then(Dialogs::ok());
        bench.window->log_tab->button_download_log()->click();
        QTRY_VERIFY(bench.window->status_of(Operation::Log).stop->isVisible());
        QTest::qWait(1000);  // the worker is waiting for the store by now
        bench.window->stop_operation();
        QVERIFY(bench.finished());
        QCOMPARE(reads(), 0);
        // Ended by the Stop, or by the deadline where the Stop came before the wait.
        const QString told = dialogs.seen.empty() ? QString() : dialogs.seen[0].detail;
        QVERIFY2(told.contains(QStringLiteral("stopped while waiting for the store to answer")) ||
                     told.contains(QStringLiteral("did not answer within 5 s")),
                 qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("nothing was sent to the pack")), qPrintable(told));
        server.thaw();

        // One under way when the server stops answering completes, and its
        // outcome, kept while the store is away, is in the store once it is
        // opened again.
        // Where the store was tried again while still frozen, it reads as
        // failed until the technician tries it again.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     if (!bench.window->identity->history_lines->button_history_retry->isHidden() &&
                                         bench.window->identity->history_lines->button_history_retry->isEnabled())
                                         bench.window->identity->history_lines->button_history_retry->click();
                                     return bench.window->log_tab->button_download_log()->isEnabled();
                                 }()),
                                 20000);
        dialogs.then(Dialogs::ok());
        bench.window->log_tab->button_download_log()->click();
        QTRY_VERIFY(reads() >= 3);
        server.freeze();
        QVERIFY(QTest::qWaitFor([&] { return !bench.window->working(); }, 20000));
        QCOMPARE(reads(), 32);
        QTRY_COMPARE(dialogs.seen.size(), std::size_t(2));
        QVERIFY2(dialogs.seen[1].detail.contains(QStringLiteral("it is kept in ")) ||
                     dialogs.seen[1].text.contains(QStringLiteral("it is kept in ")),
                 qPrintable(dialogs.seen[1].text + QStringLiteral(" / ") + dialogs.seen[1].detail));
        server.thaw();
        const servicebook::HistoryEntry download = stored(location, "VX7K200A0001")[0];
        QCOMPARE(download.operation, std::string("log"));
        QCOMPARE(download.outcome, servicebook::Outcome::Ok);
        QVERIFY(download.log_size.has_value());
    }

    void an_unfinished_update_is_told_until_one_completes()
    {
        QTemporaryDir pages;
        const QString image = write_pages(pages, "A\nB\nC\n");
        {
            vx7ksim::Options refusing;
            refusing.erase_time = std::chrono::milliseconds(50);
            refusing.report_erase_total = true;
            refusing.refuse_page = 1;
            // Its old firmware answers the identification after the refusal.
            refusing.two_banks = true;
            Bench bench(store_, refusing);
            QVERIFY(bench.identify());
            QVERIFY(!bench.window->identity->history_lines->label_last_update->isVisible());
            Dialogs dialogs;
            dialogs.then(Dialogs::file(image)).then(Dialogs::press(QStringLiteral("Erase and Update"))).then(Dialogs::ok());
            bench.window->firmware_tab->button_update_firmware()->click();
            QVERIFY(bench.finished());
            QVERIFY(dialogs.done());
            QVERIFY(bench.identify());
            QTRY_VERIFY(bench.window->identity->history_lines->label_last_update->isVisible());
            QVERIFY2(bench.window->identity->history_lines->label_last_update->text().startsWith(
                         QStringLiteral("The last firmware update stopped at page 2 of 3 on ")),
                     qPrintable(bench.window->identity->history_lines->label_last_update->text()));
            QVERIFY(bench.window->identity->history_lines->label_last_update->text().endsWith(QStringLiteral("; run the update again.")));
        }
        // The next start, on a pack that takes the pages: told at once, in the
        // Firmware tab too, and gone with the update that completes.
        vx7ksim::Options taking;
        taking.erase_time = std::chrono::milliseconds(50);
        taking.report_erase_total = true;
        Bench bench(store_, taking);
        QVERIFY(bench.identify());
        QTRY_VERIFY(bench.window->identity->history_lines->label_last_update->isVisible());
        QCOMPARE(bench.window->status_of(Operation::FirmwareUpdate).text->text(), bench.window->identity->history_lines->label_last_update->text());
        Dialogs dialogs;
        dialogs.then(Dialogs::file(image)).then(Dialogs::press(QStringLiteral("Erase and Update")));
        bench.window->firmware_tab->button_update_firmware()->click();
        QVERIFY(bench.finished());
        QTRY_VERIFY(!bench.window->identity->history_lines->label_last_update->isVisible());
        QCOMPARE(stored(store_, "VX7K200A0001")[0].pages_confirmed, std::optional<std::int64_t>(3));
    }

    void a_declined_update_reads_as_a_dry_run()
    {
        Bench bench(store_);
        QVERIFY(bench.identify());
        QTemporaryDir pages;
        Dialogs dialogs;
        dialogs.then(Dialogs::file(write_pages(pages, "A\nB\n"))).then(Dialogs::press(QStringLiteral("Cancel")));
        bench.window->firmware_tab->button_update_firmware()->click();
        QVERIFY(bench.finished());
        QVERIFY(bench.shows(2));
        const servicebook::HistoryEntry update = stored(store_, "VX7K200A0001")[0];
        QCOMPARE(update.operation, std::string("flash"));
        QCOMPARE(update.outcome, servicebook::Outcome::Ok);
        QCOMPARE(update.erase_begun, std::optional<bool>(false));
        QCOMPARE(update.pages, std::optional<std::int64_t>(2));
        QCOMPARE(bench.cell(0, Details), QStringLiteral("0 of 2 pages confirmed; nothing written"));
        QVERIFY(!bench.window->identity->history_lines->label_last_update->isVisible());
    }

    void recording_off_keeps_nothing_and_sends_the_same()
    {
        std::vector<std::string> sent[2];
        for (const bool record : {true, false}) {
            QSettings().setValue(QStringLiteral("history/record"), record);
            const QString store = dir_->filePath(record ? QStringLiteral("on.sqlite") : QStringLiteral("off.sqlite"));
            Bench bench(store);
            QCOMPARE(bench.window->history_tab->check_record_history()->isChecked(), record);
            QVERIFY(bench.identify());
            bench.window->strings_tab->button_read_strings()->click();
            QVERIFY(bench.finished());
            QCOMPARE(bench.window->strings_tab->table_strings()->item(0, 1)->text(), QStringLiteral("NORMAL"));
            QTRY_COMPARE(stored(store).size(), std::size_t(record ? 2 : 0));
            sent[record ? 0 : 1] = bench.simulator.commands();
        }
        QCOMPARE(sent[1], sent[0]);
    }

    void a_corrupt_store_holds_the_pack_off_until_mended()
    {
        write_file(store_, std::string(4096, 'x'));
        Bench bench(store_);
        QTRY_VERIFY(bench.window->identity->history_lines->label_history_problem->isVisible());
        const QString problem = bench.window->identity->history_lines->label_history_problem->text();
        QVERIFY2(problem.contains(store_) && problem.contains(QStringLiteral("turn off recording in the History tab")),
                 qPrintable(problem));
        QVERIFY(bench.window->identity->history_lines->button_history_retry->isVisible());
        QTRY_VERIFY(!bench.window->button_identify->isEnabled());
        bench.window->button_identify->click();  // a click would start it at once
        QVERIFY(!bench.window->identifying);
        QCOMPARE(bench.simulator.served().commands, std::size_t(0));

        // Tried again as it is: still held off.
        bench.window->identity->history_lines->button_history_retry->click();
        QTRY_VERIFY(bench.window->identity->history_lines->button_history_retry->isEnabled());
        QVERIFY(bench.window->identity->history_lines->label_history_problem->isVisible());
        QVERIFY(!bench.window->button_identify->isEnabled());

        // Recording off lets the technician work on, and on again holds it off.
        bench.window->history_tab->check_record_history()->setChecked(false);
        QTRY_VERIFY(bench.window->button_identify->isEnabled());
        QVERIFY(!bench.window->identity->history_lines->label_history_problem->isVisible());
        bench.window->history_tab->check_record_history()->setChecked(true);
        QTRY_VERIFY(!bench.window->button_identify->isEnabled());

        QVERIFY(QFile::remove(store_));
        bench.window->identity->history_lines->button_history_retry->click();
        QTRY_VERIFY(!bench.window->identity->history_lines->label_history_problem->isVisible());
        QVERIFY(bench.identify());
        QVERIFY(bench.shows(1));
    }

    void a_password_is_not_kept_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("in the authority") << "postgresql://clerk:secret@bench1/history";
        QTest::newRow("as an option") << "postgres://clerk@bench1/history?password=secret";
        QTest::newRow("after a hash") << "postgresql://clerk@bench1/history?application_name=x#&password=secret";
        QTest::newRow("in escapes") << "postgresql://clerk@bench1/history?pass%77ord=secret";
    }

    void a_password_is_not_kept()
    {
        QFETCH(QString, url);
        Window window({.port = {}, .remember_port = false});
        window->history_tab->edit_history_store()->setText(url);
        Dialogs dialogs;
        dialogs.then(Dialogs::ok());
        window->use_history_store();
        QCOMPARE(dialogs.seen.size(), std::size_t(1));
        for (const char* pointer : {"~/.pgpass", "PGPASSFILE", "PGPASSWORD"})
            QVERIFY2(dialogs.seen[0].detail.contains(QLatin1String(pointer)), qPrintable(dialogs.seen[0].detail));
        QVERIFY2(!dialogs.seen[0].detail.contains(QStringLiteral("secret")), qPrintable(dialogs.seen[0].detail));
        QVERIFY(!QSettings().contains(QStringLiteral("history/store")));
    }

    // A setting an older tool kept with its password: the red line names the
    // store with the password masked, and nothing is sent to the pack.
    void a_kept_password_is_masked_in_the_red_line()
    {
        QSettings().setValue(QStringLiteral("history/store"), QStringLiteral("postgresql://clerk:secret@bench1/history"));
        vx7ksim::Options options;
        options.register_port = false;
        vx7ksim::Simulator simulator(options);
        Window window({.port = simulator.port_path(), .remember_port = false});
        QTRY_VERIFY(window->identity->history_lines->label_history_problem->isVisible());
        const QString problem = window->identity->history_lines->label_history_problem->text();
        QVERIFY2(problem.contains(QStringLiteral("postgresql://clerk:***@bench1/history")) &&
                     problem.contains(QStringLiteral("~/.pgpass")) && !problem.contains(QStringLiteral("secret")),
                 qPrintable(problem));
        QVERIFY(!window->button_identify->isEnabled());
        QCOMPARE(simulator.served().commands, std::size_t(0));
    }

    void the_csv_export_is_the_one_vx7k_writes()
    {
        Bench bench(store_);
        QVERIFY(bench.identify());
        bench.window->strings_tab->button_read_strings()->click();
        QVERIFY(bench.finished());
        QVERIFY(bench.shows(2));
        const QString exported = dir_->filePath(QStringLiteral("history.csv"));
        Dialogs dialogs;
        dialogs.then(Dialogs::file(exported));
        bench.window->history_tab->button_export_history()->click();
        QCOMPARE(dialogs.seen.size(), std::size_t(1));
        QTRY_VERIFY(bench.window->history_tab->label_history_status()->text().startsWith(QStringLiteral("Exported 2 ")));

        QProcess vx7k;
        vx7k.start(QStringLiteral(VX7K_PROGRAM),
                   {QStringLiteral("--history-url"), store_, QStringLiteral("history"), QStringLiteral("VX7K200A0001"),
                    QStringLiteral("--csv")});
        QVERIFY(vx7k.waitForFinished(10000));
        QCOMPARE(vx7k.exitCode(), 0);
        QCOMPARE(read_file(exported), vx7k.readAllStandardOutput().toStdString());
    }

    // A pack of more records than a page: the first page at once, the next
    // as the table scrolls to its end, each record once, newest first; the
    // export takes them all, read or not.
    void the_table_reads_more_records_as_it_scrolls()
    {
        {
            const auto history = servicebook::History::open(store_.toStdString(), {"history-test", "1"});
            data::BatteryRecord pack;
            pack.serial_number = "VX7K200A0001";
            const auto start = std::chrono::system_clock::now() - std::chrono::hours(1);
            for (int i = 0; i < 450; ++i) {
                servicebook::Recording record =
                    history->begin_at_end("COM9", cellgate::Operation::Identify, start + std::chrono::seconds(i));
                record.identified(pack);
                record.finish(servicebook::Outcome::Ok);
            }
        }
        Bench bench(store_);
        QVERIFY(bench.identify());
        const int page = servicepane::HistoryModel::PAGE;
        QVERIFY(bench.shows(page));
        bench.window->tabs->setCurrentWidget(bench.window->history_tab);
        QTableView& table = *bench.window->history_tab->table_history();
        for (const int rows : {2 * page, 451}) {
            table.scrollToBottom();
            QVERIFY(bench.shows(rows));
        }
        const std::vector<servicebook::HistoryEntry>& read = bench.window->history_tab->entries();
        for (std::size_t i = 1; i < read.size(); ++i)
            QVERIFY(read[i - 1].started_at > read[i].started_at);
        QCOMPARE(read.back().id, stored(store_, "VX7K200A0001").back().id);

        const QString exported = dir_->filePath(QStringLiteral("history.csv"));
        Dialogs dialogs;
        dialogs.then(Dialogs::file(exported));
        bench.window->history_tab->button_export_history()->click();
        QTRY_VERIFY(bench.window->history_tab->label_history_status()->text().startsWith(QStringLiteral("Exported 451 ")));
        const std::string csv = read_file(exported);
        QCOMPARE(std::count(csv.begin(), csv.end(), '\n'), std::ptrdiff_t(452));
    }
};

QTEST_MAIN(HistoryTest)
#include "history_test.moc"
