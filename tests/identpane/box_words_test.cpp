// SPDX-License-Identifier: Apache-2.0
// The words every box of the windows shows: sentences that begin with a
// capital and end with one full stop, out of messages that vx7k prints as
// they stand.
#include <QtTest>

#include <QMessageBox>

#include "identpane/box_words.hpp"

class BoxWordsTest : public QObject {
    Q_OBJECT

private slots:
    void as_sentences_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("shown");
        const auto row = [](const char* name, const char* given, const char* shown) {
            QTest::newRow(name) << QString::fromUtf8(given) << QString::fromUtf8(shown);
        };
        row("a stop", "stopped on request", "Stopped on request.");
        row("two sentences, both begun in lower case", "stopped on request. nothing on the pack was changed",
            "Stopped on request. Nothing on the pack was changed.");
        row("a doubled full stop", "Keep it connected and run the update again..",
            "Keep it connected and run the update again.");
        row("a full stop and spaces after it", "the line went away.  \n", "The line went away.");
        row("a question keeps its mark", "erase the flash?", "Erase the flash?");
        row("an ellipsis stays one", "the pack answered 'TRACE ...", "The pack answered 'TRACE ...");
        row("a console function keeps its name", "read_mdb_address - no match found: no answer to R209 within 0.2 s",
            "read_mdb_address - no match found: no answer to R209 within 0.2 s.");
        row("a port keeps its name", "/dev/ttyUSB0: device disconnected: the line went away at R0",
            "/dev/ttyUSB0: device disconnected: the line went away at R0.");
        row("a name with capitals", "COM5: the port is held by another program", "COM5: the port is held by another program.");
        row("a word after a decimal point is no sentence's", "no answer within 0.2 s or more",
            "No answer within 0.2 s or more.");
        row("each line begins a sentence", "the flash was erased\nthe update stopped",
            "The flash was erased\nThe update stopped.");
        row("a word beyond ASCII", "über den Port", "Über den Port.");
        row("nothing", "  ", "");
    }

    void as_sentences()
    {
        QFETCH(QString, given);
        QFETCH(QString, shown);
        QCOMPARE(identpane::as_sentences(given), shown);
    }

    // A box's text that is a heading keeps its words, also where they are
    // the described ones; details are sentences; all of it plain text.
    void present()
    {
        QMessageBox box;
        identpane::present(box, QStringLiteral("COM Port not available"), QStringLiteral("permission denied"));
        QCOMPARE(box.text(), QStringLiteral("COM Port not available"));
        QCOMPARE(box.detailedText(), QStringLiteral("Permission denied."));
        QCOMPARE(box.textFormat(), Qt::PlainText);
        identpane::present(box, QStringLiteral("the pack has no firmware: run the update again.."));
        QCOMPARE(box.text(), QStringLiteral("The pack has no firmware: run the update again."));
    }
};

QTEST_MAIN(BoxWordsTest)
#include "box_words_test.moc"
