// SPDX-License-Identifier: Apache-2.0
// The room the service window gives its working area on a laptop's screen,
// measured: the rows each view shows of an identified pack, without
// scrolling the window. Runs at the scale the test is started with
// (QT_SCALE_FACTOR), on a window the size a maximized one gets.
#include <QtTest>

#include <QAbstractItemView>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>

#include "testsupport/sample_pack.hpp"
#include "window_fixture.hpp"

using servicepane_test::Window;

namespace {

// What a window manager's frame and title bar take of a maximized window.
constexpr int FRAME_HEIGHT = 48;

// The height of `widget` the technician sees: the part that no ancestor
// cuts off, the scrolled content's viewport included.
int seen_height(const QWidget& widget)
{
    QRect seen(widget.mapTo(widget.window(), QPoint()), widget.size());
    for (const QWidget* above = widget.parentWidget(); above; above = above->parentWidget())
        seen &= QRect(above->mapTo(widget.window(), QPoint()), above->size());
    return std::max(0, seen.height());
}

int lines_seen(const QPlainTextEdit& view)
{
    return seen_height(*view.viewport()) / view.fontMetrics().lineSpacing();
}

int rows_seen(const QTableView& table)
{
    return seen_height(*table.viewport()) / table.verticalHeader()->defaultSectionSize();
}

}  // namespace

class RoomTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void views_have_room_data()
    {
        QTest::addColumn<QSize>("screen");  // in pixels of the screen
        QTest::addColumn<double>("scale");
        // A laptop's 1366x768 at 125%; 1920x1080 at 150%, which leaves 1280x720.
        QTest::newRow("1366x768 at 125%") << QSize(1366, 768) << 1.25;
        QTest::newRow("1280x720 at 100%") << QSize(1280, 720) << 1.0;
    }

    void views_have_room()
    {
        QFETCH(QSize, screen);
        QFETCH(double, scale);
        const double started_at = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                                      ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                                      : 1.0;
        if (!qFuzzyCompare(scale, started_at))
            QSKIP("measured by the run at its scale");
        Window window;
        window.root->resize(qRound(screen.width() / scale), qRound(screen.height() / scale) - FRAME_HEIGHT);
        QVERIFY(QTest::qWaitForWindowExposed(window.root));
        window->battery.update(testsupport::SAMPLE_PACK);
        QTRY_VERIFY(window->identity->label_read_at->isVisible());
        QTest::qWait(250);  // a refresh run or two, with the layout they bring

        window->tabs->setCurrentWidget(window->log_tab);
        QTRY_VERIFY(window->log_tab->view_log()->isVisible());
        const int log = lines_seen(*window->log_tab->view_log());
        window->tabs->setCurrentWidget(window->strings_tab);
        QTRY_VERIFY(window->strings_tab->table_strings()->isVisible());
        const int strings = rows_seen(*window->strings_tab->table_strings()) - 1;  // less the header's row
        window->tabs->setCurrentWidget(window->history_tab);
        QTRY_VERIFY(window->history_tab->table_history()->isVisible());
        const int history = rows_seen(*window->history_tab->table_history()) - 1;
        window->toggle_console();
        QTRY_VERIFY(window->console_panel->view_console()->isVisible());
        QTest::qWait(50);
        const int console = lines_seen(*window->console_panel->view_console());
        qInfo("at %dx%d, scale %.2f: log %d lines, String States %d rows, History %d rows, console %d lines",
              screen.width(), screen.height(), scale, log, strings, history, console);

        QVERIFY2(log >= 12, qPrintable(QString::number(log)));
        QVERIFY2(strings >= 5, qPrintable(QString::number(strings)));
        QVERIFY2(history >= 8, qPrintable(QString::number(history)));
        QVERIFY2(console >= 8, qPrintable(QString::number(console)));
        // The buttons beside the tabs get the height they need, whatever the
        // height of the tabs in the style.
        for (QPushButton* beside : {window->button_console, window->button_about})
            QVERIFY2(beside->height() >= beside->sizeHint().height(),
                     qPrintable(QStringLiteral("%1: %2 of %3 pixels")
                                    .arg(beside->text())
                                    .arg(beside->height())
                                    .arg(beside->sizeHint().height())));
        // The pack's identity stays in view with the console open.
        for (QWidget* identity : std::initializer_list<QWidget*>{window->label_type, window->label_serial_number,
                                                                 window->label_firmware, window->label_unit_id,
                                                                 window->identity->label_port_name})
            QVERIFY2(seen_height(*identity) == identity->height(), qPrintable(identity->objectName()));
    }
};

QTEST_MAIN(RoomTest)
#include "room_test.moc"
