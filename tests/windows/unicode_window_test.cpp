// SPDX-License-Identifier: Apache-2.0
// packwarden's window, offscreen, for a technician whose profile and folders
// are named in letters inside and outside Windows' ANSI code page: the
// default service history in the profile, Update from a page file there and
// Save of the log beside it. Run by unicode_table.sh in a wine prefix made
// for such a user, on the COM port PACKWARDEN_TEST_PORT names, linked to a
// Linux simulated pack; skips without it.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>

#include "servicebook/entry.hpp"
#include "window_fixture.hpp"

using servicepane::Operation;
using servicepane_test::Dialogs;
using servicepane_test::Window;

class UnicodeWindowTest : public QObject {
    Q_OBJECT

    QString port_;
    QString folder_;  // in the profile, named in Latin-2 and Cyrillic letters

private slots:
    void initTestCase()
    {
        port_ = qEnvironmentVariable("PACKWARDEN_TEST_PORT");
        if (port_.isEmpty())
            QSKIP("PACKWARDEN_TEST_PORT names no COM port with a pack behind it");
        QVERIFY2(!QDir::homePath().contains(QRegularExpression(QStringLiteral("^[\\x00-\\x7f]*$"))),
                 qPrintable(QDir::homePath() + QStringLiteral(": a profile named in ASCII shows nothing here")));
        folder_ = QDir::home().filePath(QStringLiteral(u"Łukasz Дмитрий"));
        QVERIFY(QDir().mkpath(folder_));
    }

    void update_and_save_in_a_unicode_folder()
    {
        Window window({.port = port_.toStdString(), .remember_port = false});
        // The default store in the profile opens: Identify is not held back
        // by the red store line.
        QTRY_VERIFY_WITH_TIMEOUT(window->button_identify->isEnabled(), 10000);
        window->button_identify->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window->identifying && window->values_current(), 10000);
        QVERIFY2(!window->identity->history_lines->label_history_problem->isVisible(), qPrintable(window->identity->history_lines->label_history_problem->text()));
        const QString store = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                  .filePath(QStringLiteral("history.sqlite"));
        QVERIFY2(QFileInfo::exists(store), qPrintable(store));

        const QString pages = QDir(folder_).filePath(QStringLiteral("fw.pages"));
        {
            QFile file(pages);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("PAGE 0 AAAA\r\nPAGE 1 BBBB\r\nPAGE 2 CCCC\r\n");
        }
        QTRY_VERIFY_WITH_TIMEOUT(window->firmware_tab->button_update_firmware()->isEnabled(), 10000);
        Dialogs dialogs;
        dialogs.then(Dialogs::file(pages)).then(Dialogs::press(QStringLiteral("Erase and Update")));
        window->firmware_tab->button_update_firmware()->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialogs.done() && !window->working(), 20000);
        const QString updated = window->status_of(Operation::FirmwareUpdate).text->text();
        QVERIFY2(updated.startsWith(QStringLiteral("Firmware updated: 3 pages written")), qPrintable(updated));
        QCOMPARE(window->firmware_tab->label_page_file()->text(), QStringLiteral("fw.pages: 3 pages"));

        // Once the pack is identified again after its restart.
        QTRY_VERIFY_WITH_TIMEOUT(window->log_tab->button_download_log()->isEnabled(), 10000);
        window->log_tab->button_download_log()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window->working() && window->log_tab->button_save_log()->isEnabled(), 10000);
        const QString downloaded = window->status_of(Operation::Log).text->text();
        QVERIFY2(downloaded.contains(QStringLiteral("32 records received")), qPrintable(downloaded));
        QCOMPARE(dialogs.unexpected, 0);
        // A name of its own: vx7k's rows saved pack.log here, and a dialog
        // asking whether to replace it would wait for an answer.
        const QString log = QDir(folder_).filePath(QStringLiteral("window.log"));
        dialogs.then(Dialogs::file(log));
        window->log_tab->button_save_log()->click();
        QTRY_VERIFY(dialogs.done());
        QFile saved(log);
        QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(log));
        const QByteArray bytes = saved.readAll();
        QVERIFY(bytes.startsWith("REC"));
        // Shown as Windows writes the path: its own separators, one each.
        QCOMPARE(window->status_of(Operation::Log).text->text(),
                 QStringLiteral("Saved %1 bytes to %2.").arg(bytes.size()).arg(QDir::toNativeSeparators(log)));
        QCOMPARE(dialogs.unexpected, 0);

        // The history has both, on the port as Windows names it.
        QTRY_VERIFY(window->history_tab->entries().size() >= 3);
        for (const servicebook::HistoryEntry& entry : window->history_tab->entries())
            QCOMPARE(QString::fromStdString(entry.port), port_);
    }
};

QTEST_MAIN(UnicodeWindowTest)
#include "unicode_window_test.moc"
