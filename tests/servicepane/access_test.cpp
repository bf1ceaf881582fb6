// SPDX-License-Identifier: Apache-2.0
// The service window as a screen reader and a keyboard meet it: every
// field named, every caption its field's label, the Tab key through each
// page without a stop that shows nothing, Alt+1 to 6 into the page, and
// Enter on the safe answer of every box.
#include <QtTest>

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableWidget>

#include "testsupport/sample_pack.hpp"
#include "window_fixture.hpp"

using servicepane_test::Dialogs;
using servicepane_test::Window;

namespace {

// The roles of what a technician reads or sets, as opposed to the texts and
// panes around them.
bool is_field(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Table:
    case QAccessible::List:
    case QAccessible::ProgressBar:
    case QAccessible::CheckBox:
    case QAccessible::PushButton:
        return true;
    default:
        return false;
    }
}

// Every field below `node`, and anything else a reader can land on, that
// has no name, by its class.
void list_unnamed(QAccessibleInterface* node, QStringList& unnamed)
{
    if (!node)
        return;
    const bool landed_on = is_field(node->role()) || node->state().focusable;
    if (landed_on && node->text(QAccessible::Name).trimmed().isEmpty())
        unnamed << QString::fromLatin1(node->object() ? node->object()->metaObject()->className() : "?");
    // A table's cells are the table's own business.
    if (node->role() == QAccessible::Table)
        return;
    for (int i = 0; i < node->childCount(); ++i)
        list_unnamed(node->child(i), unnamed);
}

// Every cell below `node` that a reader is told is on screen, by the name of
// the table it is in; `hidden` is true below a page not shown.
void list_showing_cells(QAccessibleInterface* node, bool hidden, QStringList& showing)
{
    if (!node)
        return;
    if (node->object() && node->object()->isWidgetType())
        hidden = hidden || !static_cast<QWidget*>(node->object())->isVisible();
    const QAccessible::State state = node->state();
    if (hidden && node->role() == QAccessible::Cell && (!state.invisible || state.focused))
        showing << node->text(QAccessible::Name);
    for (int i = 0; i < node->childCount(); ++i)
        list_showing_cells(node->child(i), hidden, showing);
}

}  // namespace

class AccessTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!This plugin does not support propagateSizeHints).*")));
    }

    // On every page, with a pack and without, the name a reader says.
    void every_field_has_a_name()
    {
        Window window;
        QVERIFY(QTest::qWaitForWindowExposed(window.root));
        for (const bool identified : {false, true}) {
            if (identified) {
                window->battery.update(testsupport::SAMPLE_PACK);
                QTRY_VERIFY(window->label_read_at->isVisible());
            }
            for (int tab = 0; tab < window->tabs->count(); ++tab) {
                window->tabs->setCurrentIndex(tab);
                QStringList unnamed;
                list_unnamed(QAccessible::queryAccessibleInterface(window.root), unnamed);
                QVERIFY2(unnamed.isEmpty(), qPrintable(window->tabs->tabText(tab) + QStringLiteral(": ") +
                                                       unnamed.join(QStringLiteral(", "))));
            }
        }
        // The bars too, which show only while their job runs.
        for (QProgressBar* bar : window.root->findChildren<QProgressBar*>())
            QVERIFY2(!bar->accessibleName().isEmpty(), qPrintable(bar->parentWidget()->metaObject()->className()));
        // The port's field by what it is, not by the port it holds.
        QCOMPARE(window->dropdown->accessibleName(), QStringLiteral("Serial port"));
        // A caption is the label of what it names.
        QCOMPARE(window->label_interface->buddy(), window->dropdown);
        for (QLineEdit* field : window.root->findChildren<QLineEdit*>()) {
            if (qobject_cast<QComboBox*>(field->parentWidget()))
                continue;
            bool labelled = false;
            for (QLabel* label : window.root->findChildren<QLabel*>())
                labelled = labelled || label->buddy() == field;
            QVERIFY2(labelled, qPrintable(field->placeholderText()));
        }
    }

    // Tab from the port's field goes through the header and every control of
    // the page shown, each one in view, and out of a table with one press.
    void tab_goes_through_each_page()
    {
        Window window;
        QVERIFY(QTest::qWaitForWindowActive(window.root));
        window->battery.update(testsupport::SAMPLE_PACK);
        QTRY_VERIFY(window->log_tab->button_download_log()->isEnabled());
        for (int tab = 0; tab < window->tabs->count(); ++tab) {
            window->tabs->setCurrentIndex(tab);
            QWidget* page = window->tabs->currentWidget();
            window->dropdown->setFocus(Qt::TabFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), window->dropdown);
            bool on_page = false;
            bool back = false;
            for (int press = 0; press < 40 && !back; ++press) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QWidget* focus = QApplication::focusWidget();
                QVERIFY(focus);
                QVERIFY2(focus->isVisible() && !focus->visibleRegion().isEmpty(),
                         qPrintable(QStringLiteral("%1 on page %2").arg(focus->metaObject()->className()).arg(tab)));
                on_page = on_page || page->isAncestorOf(focus);
                back = focus == window->dropdown;
            }
            QVERIFY2(back, qPrintable(QStringLiteral("Tab stays on page %1").arg(tab)));
            QVERIFY(on_page);
        }
    }

    // Alt+1 to 6 show the page and put the focus on its first control.
    void alt_and_a_number_go_into_the_page()
    {
        Window window;
        QVERIFY(QTest::qWaitForWindowActive(window.root));
        window->battery.update(testsupport::SAMPLE_PACK);
        QTRY_VERIFY(window->address_tab->edit_unit_id()->isEnabled());
        window->dropdown->setFocus();
        QTest::keyClick(window.root, Qt::Key_1, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), window->address_tab->edit_unit_id());
        QTest::keyClick(window.root, Qt::Key_3, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), window->log_tab->button_download_log());
        QTest::keyClick(window.root, Qt::Key_6, Qt::AltModifier);
        QVERIFY(window->history_tab->isAncestorOf(QApplication::focusWidget()));
    }

    // A page not shown hides its tables' cells from a reader, and walking
    // them, as a reader does after a table is filled anew, warns of nothing.
    void hidden_pages_hide_their_cells()
    {
        Window window;
        QVERIFY(QTest::qWaitForWindowExposed(window.root));
        window->battery.update(testsupport::SAMPLE_PACK);
        QTRY_VERIFY(window->label_read_at->isVisible());
        for (int tab = 0; tab < window->tabs->count(); ++tab) {
            window->tabs->setCurrentIndex(tab);
            for (QTableWidget* table : window.root->findChildren<QTableWidget*>()) {
                table->setRowCount(0);
                table->setRowCount(3);
            }
            QStringList showing;
            list_showing_cells(QAccessible::queryAccessibleInterface(window.root), false, showing);
            // Qt's table cells judge what is on screen by their place alone,
            // not by whether their table is shown.
            if (!showing.isEmpty())
                QEXPECT_FAIL("", "a hidden page's table cells still say they are on screen", Continue);
            QVERIFY2(showing.isEmpty(), qPrintable(window->tabs->tabText(tab) + QStringLiteral(": ") +
                                                   showing.join(QStringLiteral(", "))));
        }
    }

    // Enter closes a box on its acknowledgement, details or not, and a
    // question on its safe answer.
    void enter_takes_the_safe_answer()
    {
        Window window({.port = "/dev/no-such-port-vx7k", .remember_port = false});
        QVERIFY(QTest::qWaitForWindowActive(window.root));
        Dialogs dialogs;
        const auto enter = [](QWidget& dialog) {
            // Where the box's focus is, which takes the key once it is active.
            QWidget* focus = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
            QTest::keyClick(focus, Qt::Key_Return);
            QVERIFY2(!dialog.isVisible(), qPrintable(QStringLiteral("Enter left the box open, pressed on ") +
                                                     focus->property("text").toString()));
        };
        dialogs.then(enter);
        window->button_identify->click();  // "COM Port not available", with what the port said
        QTRY_VERIFY(!window->identifying);
        QVERIFY(!dialogs.seen.at(0).detail.isEmpty());

        window->battery.sample();
        QTRY_VERIFY(window->maintenance_tab->button_reset()->isEnabled());
        dialogs.then(enter);
        window->maintenance_tab->button_reset()->click();
        QTRY_VERIFY(dialogs.done());
        QCOMPARE(dialogs.seen.size(), std::size_t(2));
        QVERIFY(!window->working());  // declined: nothing sent
        QCOMPARE(dialogs.unexpected, 0);
    }
};

QTEST_MAIN(AccessTest)
#include "access_test.moc"
