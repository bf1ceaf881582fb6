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
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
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

bool is_cell(QAccessible::Role role)
{
    return role == QAccessible::Cell || role == QAccessible::ListItem || role == QAccessible::ColumnHeader ||
           role == QAccessible::RowHeader;
}

// Every cell below `node` that a reader is told is on screen, or focused,
// by its name, where `hidden` (true below a page not shown) says it is
// not; and the names of the cells on screen below what is shown.
void list_cells(QAccessibleInterface* node, bool hidden, QStringList& wrongly_showing, QStringList& showing)
{
    if (!node)
        return;
    if (node->object() && node->object()->isWidgetType())
        hidden = hidden || !static_cast<QWidget*>(node->object())->isVisible();
    const QAccessible::State state = node->state();
    if (is_cell(node->role()) && hidden && (!state.invisible || !state.offscreen || state.focused))
        wrongly_showing << node->text(QAccessible::Name);
    if (is_cell(node->role()) && !hidden && !state.invisible)
        showing << node->text(QAccessible::Name);
    for (int i = 0; i < node->childCount(); ++i)
        list_cells(node->child(i), hidden, wrongly_showing, showing);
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
                QTRY_VERIFY(window->identity->label_read_at->isVisible());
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

    // A page not shown hides its tables' cells from a reader, those of the
    // port's list too while it is closed, and the page shown shows its own;
    // walking them, as a reader does after a table is filled anew, warns of
    // nothing.
    void hidden_pages_hide_their_cells()
    {
        Window window;
        QVERIFY(QTest::qWaitForWindowExposed(window.root));
        window->battery.update(testsupport::SAMPLE_PACK);
        QTRY_VERIFY(window->identity->label_read_at->isVisible());
        QTableWidget* strings = window->strings_tab->table_strings();
        strings->setCurrentCell(0, 0);  // what Qt's cells also called focused on a page not shown
        for (int tab = 0; tab < window->tabs->count(); ++tab) {
            window->tabs->setCurrentIndex(tab);
            for (QTableWidget* table : window.root->findChildren<QTableWidget*>()) {
                table->setRowCount(0);
                table->setRowCount(3);
                table->setItem(1, 0, new QTableWidgetItem(QStringLiteral("filled anew")));
            }
            QStringList wrongly_showing;
            QStringList showing;
            list_cells(QAccessible::queryAccessibleInterface(window.root), false, wrongly_showing, showing);
            const QString page = window->tabs->tabText(tab) + QStringLiteral(": ");
            QVERIFY2(wrongly_showing.isEmpty(), qPrintable(page + wrongly_showing.join(QStringLiteral(", "))));
            if (window->tabs->currentWidget() == window->strings_tab)
                QVERIFY2(showing.contains(QStringLiteral("filled anew")) && showing.contains(QStringLiteral("State")),
                         qPrintable(page + showing.join(QStringLiteral(", "))));
        }
    }

    // A table's cells as its rows come and go: a cell a reader holds
    // follows its item, a reader that kept the count from before the table
    // shrank gets nothing past the end, without a warning, and after a reset
    // the cells are the new model's.
    void a_table_gives_the_cells_it_has_now()
    {
        Window window;  // which serves the program's item views
        QStandardItemModel model;
        for (const char* text : {"one", "two", "three"})
            model.appendRow({new QStandardItem(QString::fromLatin1(text)), new QStandardItem(QStringLiteral("x"))});
        QTableView view;
        view.setModel(&model);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&view);
        QAccessibleTableInterface* cells = table->tableInterface();
        QVERIFY(cells);
        const auto name = [&](int row, int column) {
            QAccessibleInterface* cell = cells->cellAt(row, column);
            return cell ? cell->text(QAccessible::Name) : QStringLiteral("(none)");
        };
        QCOMPARE(name(2, 0), QStringLiteral("three"));
        QAccessibleInterface* held = cells->cellAt(1, 0);
        const QAccessible::Id held_id = QAccessible::uniqueId(held);

        model.insertRow(0, {new QStandardItem(QStringLiteral("zero")), new QStandardItem(QStringLiteral("x"))});
        QCOMPARE(name(0, 0), QStringLiteral("zero"));
        QCOMPARE(name(2, 0), QStringLiteral("two"));
        QCOMPARE(cells->cellAt(2, 0), held);  // the same cell, one row down
        QCOMPARE(held->tableCellInterface()->rowIndex(), 2);
        QCOMPARE(table->indexOfChild(held), table->childCount() / 5 * 3 + 1);
        QCOMPARE(table->child(table->indexOfChild(held)), held);

        const int kept = table->childCount();
        model.removeRows(1, 3);
        // Its item went: the cell is gone, or says so.
        const QAccessibleInterface* gone = QAccessible::accessibleInterface(held_id);
        QVERIFY(!gone || !gone->isValid());
        QVERIFY(table->childCount() < kept);
        for (int child = table->childCount(); child < kept; ++child)
            QVERIFY(!table->child(child));
        QVERIFY(!cells->cellAt(1, 0));
        QVERIFY(!table->child(-1));

        model.clear();
        model.appendRow(new QStandardItem(QStringLiteral("anew")));
        QCOMPARE(cells->rowCount(), 1);
        QCOMPARE(name(0, 0), QStringLiteral("anew"));
        QCOMPARE(table->child(1)->role(), QAccessible::ColumnHeader);
        QCOMPARE(table->child(3)->text(QAccessible::Name), QStringLiteral("anew"));
    }

    // Under a reader (an accessibility bridge at work): the view tells it
    // when rows went, the cell that a move of the current cell names is the
    // one meant, and a reader that asks past the new end hears no warning.
    void a_reader_hears_a_table_change()
    {
        static QStringList heard;
        heard.clear();
        QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            QAccessibleInterface* source = event->accessibleInterface();
            if (!source)
                return;
            if (event->type() == QAccessible::TableModelChanged) {
                const auto* change = static_cast<QAccessibleTableModelChangeEvent*>(event);
                heard << QStringLiteral("%1: changed %2, %3 to %4")
                             .arg(source->text(QAccessible::Name))
                             .arg(change->modelChangeType())
                             .arg(change->firstRow())
                             .arg(change->lastRow());
            } else if (event->type() == QAccessible::Focus && event->child() >= 0) {
                heard << QStringLiteral("focus on ") + source->text(QAccessible::Name);
            }
        });
        QAccessible::setActive(true);
        if (!QTest::qWaitFor([] { return QAccessible::isActive(); }, 500))
            QSKIP("No screen reader bridge on this platform: run under X (xcb)");
        const auto restore = qScopeGuard([] {
            QAccessible::installUpdateHandler(nullptr);
            QAccessible::setActive(false);
        });
        Window window;
        window.root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.root));
        window->battery.update(testsupport::SAMPLE_PACK);
        QTRY_VERIFY(window->strings_tab->button_read_strings()->isEnabled());
        window->tabs->setCurrentWidget(window->strings_tab);
        QTableWidget* strings = window->strings_tab->table_strings();
        strings->item(3, 1)->setText(QStringLiteral("open"));
        strings->setFocus();
        QTRY_VERIFY(strings->hasFocus());
        strings->setCurrentCell(3, 1);
        QVERIFY2(heard.contains(QStringLiteral("focus on open")), qPrintable(heard.join(QLatin1Char('\n'))));

        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(strings);
        const int kept = table->childCount();
        QVERIFY(table->child(kept - 1));
        strings->setRowCount(2);
        QVERIFY2(heard.contains(QStringLiteral("String states: changed %1, 2 to 4")
                                    .arg(QAccessibleTableModelChangeEvent::RowsRemoved)),
                 qPrintable(heard.join(QLatin1Char('\n'))));
        for (int child = table->childCount(); child < kept; ++child)
            QVERIFY(!table->child(child));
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
        QTRY_VERIFY(window->maintenance_tab->button_of(cellgate::Operation::Reset)->isEnabled());
        dialogs.then(enter);
        window->maintenance_tab->button_of(cellgate::Operation::Reset)->click();
        QTRY_VERIFY(dialogs.done());
        QCOMPARE(dialogs.seen.size(), std::size_t(2));
        QVERIFY(!window->working());  // declined: nothing sent
        QCOMPARE(dialogs.unexpected, 0);
    }
};

QTEST_MAIN(AccessTest)
#include "access_test.moc"
