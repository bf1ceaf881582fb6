// SPDX-License-Identifier: Apache-2.0
// A port on a serial device server in the window: typed in from the Pack
// menu, chosen, kept among the ports for the next start, and identified
// through Debian's ser2net in front of the simulated console; a name with a
// user or password in it refused with the reason.
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QSettings>
#include <QTest>

#include "testsupport/ser2net.hpp"
#include "vx7ksim/simulator.hpp"
#include "window_fixture.hpp"

using servicepane_test::Dialogs;
using servicepane_test::Window;
using testsupport::Ser2net;

namespace {

// Types `text` into the input dialog and accepts it.
Dialogs::Answer type(const QString& text)
{
    return [text](QWidget& dialog) {
        auto* input = qobject_cast<QInputDialog*>(&dialog);
        if (!input) {
            qobject_cast<QDialog*>(&dialog)->reject();
            QFAIL("not an input dialog");
        }
        input->setTextValue(text);
        input->accept();
    };
}

QStringList listed(Window& window)
{
    QStringList names;
    for (int i = 0; i < window->dropdown->count(); ++i)
        names << window->dropdown->itemText(i);
    return names;
}

}  // namespace

class NetworkPortTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        if (!Ser2net::installed())
            QSKIP("ser2net is not installed (scripts/setup installs it)");
        QSettings().clear();
    }

    void typed_port_is_chosen_identified_and_kept()
    {
        vx7ksim::Options options;
        options.register_port = false;
        vx7ksim::Simulator sim(options);
        Ser2net server(sim.port_path(), Ser2net::Mode::Rfc2217);
        const QString url = QString::fromStdString(server.url());
        {
            Window window({.port = {}, .remember_port = true});
            QVERIFY(QTest::qWaitForWindowActive(window.root));
            Dialogs dialogs;
            dialogs.then(type(url));
            QTest::keyClick(window.root, Qt::Key_N, Qt::ControlModifier);
            QTRY_VERIFY(dialogs.done());
            QCOMPARE(dialogs.unexpected, 0);
            QCOMPARE(window->dropdown->currentText(), url);
            QVERIFY(servicepane_test::without_boxes([&] {
                window->button_identify->click();
                return QTest::qWaitFor([&] { return !window->identifying && window->values_current(); }, 5000);
            }));
            // The identification window shows it with its own refresh run.
            QTRY_VERIFY(window->label_serial_number->text().contains(QStringLiteral("VX7K200A0001")));
        }
        QVERIFY(QSettings().value(QStringLiteral("network_ports")).toStringList().contains(url));
        // The next start lists it among its ports.
        Window again({.port = {}, .remember_port = true});
        QVERIFY(listed(again).contains(url));
    }

    void name_with_a_password_is_refused()
    {
        Window window({.port = {}, .remember_port = true});
        QVERIFY(QTest::qWaitForWindowActive(window.root));
        const QString url = QStringLiteral("rfc2217://tech:secret@127.0.0.1:4000");
        Dialogs dialogs;
        dialogs.then(type(url)).then(Dialogs::ok());
        QTest::keyClick(window.root, Qt::Key_N, Qt::ControlModifier);
        QTRY_VERIFY(dialogs.done());
        QCOMPARE(dialogs.seen.size(), std::size_t{2});
        QCOMPARE(dialogs.seen[1].title, QStringLiteral("Network Port"));
        QVERIFY2(dialogs.seen[1].text.contains(QStringLiteral("a user or password in a port's name is not taken")),
                 qPrintable(dialogs.seen[1].text));
        QVERIFY(!listed(window).contains(url));
        QVERIFY(QSettings().value(QStringLiteral("network_ports")).toStringList().isEmpty());
    }
};

QTEST_MAIN(NetworkPortTest)
#include "network_port_test.moc"
