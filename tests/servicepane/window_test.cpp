// SPDX-License-Identifier: Apache-2.0
// The service window around the identification area, without a pack: what
// it shows, when its service area is open, its keys and its port choice.
#include <QtTest>

#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextLayout>

#include "framewell/base_application.hpp"
#include "path_breaks.hpp"
#include "window_fixture.hpp"

using servicepane_test::Dialogs;
using servicepane_test::Window;

namespace {

data::BatteryRecord long_pack()
{
    return {
        .unit_id = 4294967295,
        .hardware_version = "VX7K",
        .firmware_version = "mcu_app_12345678_build_2026-12-01",
        .firmware_version_short = "12345678",
        .serial_number = "VX7K200A0001VX7K200A0001VX7K20",  // 30 characters
        .bms_version = "BMS_0815_ABCD_EFGH_IJKL",
        .capacity = "200Ah",
        .connected = true,
    };
}

// The button of every operation of the service area.
std::vector<QPushButton*> service_buttons(servicepane::ServiceWindow& window)
{
    std::vector<QPushButton*> buttons;
    for (const cellgate::OperationInfo& row : cellgate::operations()) {
        if (QPushButton* button = window.operation_button(row.operation); button && button != window.button_identify)
            buttons.push_back(button);
    }
    return buttons;
}

bool all_enabled(servicepane::ServiceWindow& window, bool enabled)
{
    for (QPushButton* button : service_buttons(window)) {
        if (button->isEnabled() != enabled)
            return false;
    }
    return window.address_tab->edit_unit_id()->isEnabled() == enabled;
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Windows keeps settings only for a named organisation, in the
        // registry, which test mode leaves as it is: one of the tests' own.
        QCoreApplication::setOrganizationName(QStringLiteral("Kestrix tests"));
    }
    void init()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!This plugin does not support propagateSizeHints).*")));
        QSettings().clear();
    }

    // The identification area is where and what the identification window
    // has it, in the header; the service area sits right below the header's
    // rows in use, on the same grid.
    void identification_area_is_kept()
    {
        Window window;
        const struct {
            QWidget* widget;
            QPoint position;
        } kept[] = {
            {window->label_interface, {20, 100}}, {window->dropdown, {200, 99}},      {window->button_refresh, {340, 97}},
            {window->label_identify, {20, 140}},  {window->button_identify, {200, 139}},
        };
        for (const auto& row : kept)
            QCOMPARE(row.widget->pos(), row.position);
        QCOMPARE(window->button_identify->text(), QStringLiteral("Identify"));
        QVERIFY(!window->progressbar->isVisible());
        QCOMPARE(window->label_interface->parentWidget(), window->header);
        QVERIFY(window->header->y() + window->button_refresh->y() >= 0);  // the port's row in view
        QVERIFY(window->tabs->geometry().top() > window->header->geometry().bottom());
        QVERIFY(window->tabs->geometry().top() < window->header->y() + 360);
        // A tab lays itself out once it is shown.
        window->tabs->setCurrentWidget(window->log_tab);
        QTRY_COMPARE(window->log_tab->button_download_log()->mapTo(window.root, QPoint()).x(), 200);
        QCOMPARE(window->log_tab->button_verbose_log()->mapTo(window.root, QPoint()).x(), 370);
        QCOMPARE(window->log_tab->button_download_log()->property("appStyle").toString(), QStringLiteral("App.TButton"));
    }

    void service_area_opens_only_for_an_identified_pack()
    {
        Window window;
        QVERIFY(all_enabled(*window, false));
        window->battery.update(long_pack());
        QTRY_VERIFY(all_enabled(*window, true));
        QVERIFY(window->values_current());
        QVERIFY(window->identity->label_read_at->text().startsWith(QStringLiteral("Read at ")));
        QCOMPARE(window->identity->label_capacity->text(), QStringLiteral("Capacity: 200Ah"));
        QCOMPARE(window->identity->label_firmware_name->text(), QStringLiteral("Firmware: mcu_app_12345678_build_2026-12-01"));

        window->identifying = true;
        QTRY_VERIFY(all_enabled(*window, false));
        window->identifying = false;
        window->battery.reset();
        QTRY_VERIFY(!window->identity->label_capacity->isVisible());
        QVERIFY(all_enabled(*window, false));
    }

    // A pack's texts are text, whatever they hold: "x<u>y</u>" is not markup.
    void pack_texts_show_as_sent()
    {
        Window window;
        data::BatteryRecord pack = long_pack();
        pack.firmware_version = "mcu_app x<u>y</u>";
        pack.serial_number = "<b>VX7K</b>200A0001";
        window->battery.update(pack);
        QTRY_VERIFY(window->identity->label_firmware_name->isVisible());
        QCOMPARE(window->identity->label_firmware_name->text(), QStringLiteral("Firmware: mcu_app x<u>y</u>"));
        for (QLabel* label : window.root->findChildren<QLabel*>()) {
            if (label->pixmap().isNull())  // the logo is a picture
                QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
        }
    }

    // The window fits a 1280x720 screen, and opens inside its own; what
    // does not fit scrolls, the identification area at its places.
    void window_fits_a_small_screen()
    {
        Window window;
        QVERIFY(QTest::qWaitForWindowExposed(window.root));
        for (const bool console : {false, true}) {
            if (console)
                window->toggle_console();
            QTRY_COMPARE(window->console_panel->isVisible(), console);
            QVERIFY2(window.root->minimumWidth() <= 1280 && window.root->minimumHeight() <= 720,
                     qPrintable(QStringLiteral("%1x%2").arg(window.root->minimumWidth()).arg(window.root->minimumHeight())));
            const QRect screen = window.root->screen()->availableGeometry();
            QVERIFY(screen.contains(window.root->frameGeometry()));
            QCOMPARE(window->label_interface->parentWidget(), window->header);
            QCOMPARE(window->label_interface->pos(), QPoint(20, 100));
            // The content is as large as its widgets need, and scrolls within the window.
            QVERIFY(window->content->width() >= window->content->minimumWidth());
            QVERIFY(window->content->height() >= window->content->minimumHeight());
            QVERIFY(window->scroll_area->geometry().bottom() < window.root->height());
        }
        // Larger, every view grows with it.
        window.root->resize(1800, 1300);
        for (const int tab : {2, 3}) {
            window->tabs->setCurrentIndex(tab);
            QWidget* view = tab == 2 ? static_cast<QWidget*>(window->log_tab->view_log()) : window->strings_tab->table_strings();
            QTRY_VERIFY2(view->geometry().bottom() > window->tabs->currentWidget()->height() - 40,
                         qPrintable(QString::number(view->geometry().bottom())));
            QVERIFY(view->geometry().right() > 1700);
        }
        QVERIFY(window->console_panel->view_console()->width() > 1700);
    }

    // A long text of the pack never widens the window: it is cut at the
    // window's edge, its whole text kept and in its tooltip, and nothing
    // shown covers anything else, with or without the console panel.
    void long_texts_are_cut_at_the_edge()
    {
        Window window;
        QVERIFY(QTest::qWaitForWindowExposed(window.root));
        const QSize size = window.root->size();
        const QSize minimum = window.root->minimumSize();
        const int content_minimum = window->content->minimumWidth();
        data::BatteryRecord pack = long_pack();
        pack.bms_version = "BMS_0815_ABCD_EFGH_IJKL_MNOP_QRST_UVWX_YZ01_2345_6789_ABCD_EFGH";
        window->battery.update(pack);
        QTRY_VERIFY(window->label_serial_number->isVisible());
        const QString bms = QStringLiteral("BMS: ") + QString::fromStdString(pack.bms_version);
        QCOMPARE(window->label_bms_serial->text(), bms);
        QTRY_COMPARE(window->label_bms_serial->toolTip(), bms);
        QCOMPARE(window->label_type->toolTip(), QString());  // a text that fits needs none
        for (const bool console : {false, true}) {
            if (console)
                window->toggle_console();
            QTest::qWait(300);  // several refresh runs
            QCOMPARE(window.root->minimumSize(), minimum);
            QCOMPARE(window->content->minimumWidth(), content_minimum);
            QCOMPARE(window.root->width(), size.width());
            std::vector<QWidget*> shown;
            for (QWidget* child : window->header->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (child->isVisible())
                    shown.push_back(child);
            }
            for (std::size_t i = 0; i < shown.size(); ++i) {
                const QRect area = shown[i]->geometry();
                QVERIFY2(window->header->rect().contains(area), shown[i]->metaObject()->className());
                if (auto* label = qobject_cast<QLabel*>(shown[i]); label && area.width() < label->sizeHint().width())
                    QVERIFY2(label->toolTip().contains(label->text()), qPrintable(label->text()));
                for (std::size_t j = i + 1; j < shown.size(); ++j)
                    QVERIFY2(!area.intersects(shown[j]->geometry()),
                             qPrintable(shown[i]->objectName() + shown[j]->metaObject()->className()));
            }
            QCOMPARE(window->console_panel->isVisible(), console);
        }
    }

    void shortcuts_are_named_in_the_tooltips_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("keys");
        QTest::newRow("identify") << "button_identify" << "Ctrl+I";
        QTest::newRow("log") << "button_download_log" << "Ctrl+L";
        QTest::newRow("verbose log") << "button_verbose_log" << "Ctrl+Shift+L";
        QTest::newRow("strings") << "button_read_strings" << "Ctrl+T";
        QTest::newRow("firmware") << "button_update_firmware" << "Ctrl+U";
        QTest::newRow("save") << "button_save_log" << "Ctrl+S";
        QTest::newRow("console") << "button_console" << "F12";
    }

    void shortcuts_are_named_in_the_tooltips()
    {
        QFETCH(QString, button);
        QFETCH(QString, keys);
        Window window;
        const std::map<QString, QPushButton*> buttons{
            {"button_identify", window->button_identify},
            {"button_download_log", window->log_tab->button_download_log()},
            {"button_verbose_log", window->log_tab->button_verbose_log()},
            {"button_read_strings", window->strings_tab->button_read_strings()},
            {"button_update_firmware", window->firmware_tab->button_update_firmware()},
            {"button_save_log", window->log_tab->button_save_log()},
            {"button_console", window->button_console},
        };
        QVERIFY(buttons.at(button)->toolTip().endsWith(QStringLiteral("(") + keys + QStringLiteral(")")));
    }

    void keys_press_buttons()
    {
        Window window;
        QVERIFY(QTest::qWaitForWindowActive(window.root));
        QTest::keyClick(window.root, Qt::Key_F12);
        QVERIFY(window->console_panel->isVisible());
        QCOMPARE(window->button_console->text(), QStringLiteral("Hide Console"));
        // Enter presses the button that has the focus.
        window->button_console->setFocus();
        QTest::keyClick(window->button_console, Qt::Key_Return);
        QVERIFY(!window->console_panel->isVisible());
        // A shortcut does nothing while its button is disabled.
        QVERIFY(!window->log_tab->button_save_log()->isEnabled());
        Dialogs dialogs;
        QTest::keyClick(window.root, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(window.root, Qt::Key_L, Qt::ControlModifier);
        // A dialog would have come up inside the key press, modal.
        QVERIFY(!window->working());
        QVERIFY(dialogs.seen.empty());
    }

    // The menu bar lists every action with its key, and the keys reach
    // every tab from every view.
    // The Pack menu is the operations table's: each row that has a menu
    // entry has its item, with the row's key, greyed out with the very
    // button that starts the operation; a maintenance row's button is named
    // as the row. Every other item is one of the window's own.
    void pack_menu_comes_from_the_operations_table()
    {
        Window window;
        QMenu* pack = nullptr;
        for (QAction* menu : window->menu_bar->actions())
            if (menu->text() == QStringLiteral("&Pack"))
                pack = menu->menu();
        QVERIFY(pack);
        auto item_named = [pack](const QString& text) -> QAction* {
            for (QAction* action : pack->actions())
                if (action->text() == text)
                    return action;
            return nullptr;
        };
        QStringList from_table;
        for (const cellgate::OperationInfo& row : cellgate::operations()) {
            const QString entry = QString::fromLatin1(row.menu_entry);
            QPushButton* button = window->operation_button(row.operation);
            if (entry.isEmpty()) {
                QVERIFY2(button == nullptr, row.name.data());
                continue;
            }
            QAction* item = item_named(entry);
            QVERIFY2(item != nullptr && button != nullptr, qPrintable(entry));
            QCOMPARE(item->shortcut(), QKeySequence(QString::fromLatin1(row.shortcut)));
            const bool was = button->isEnabled();
            for (const bool enabled : {!was, was})
            {
                button->setEnabled(enabled);
                QCOMPARE(item->isEnabled(), enabled);
            }
            if (row.maintenance)
                QCOMPARE(button->text(), QString::fromLatin1(row.title));
            from_table << entry;
        }
        const QStringList own{QStringLiteral("&Look for Ports"), QStringLiteral("Add &Network Port..."),
                              QStringLiteral("Recover Fir&mware..."), QStringLiteral("S&top")};
        for (QAction* action : pack->actions())
            QVERIFY2(action->isSeparator() || from_table.contains(action->text()) || own.contains(action->text()),
                     qPrintable(action->text()));
    }

    void menu_bar_lists_every_action_with_its_key()
    {
        Window window;
        QVERIFY(QTest::qWaitForWindowActive(window.root));
        const QStringList keys = window->keys_text().split('\n');
        for (const char* line : {"Ctrl+S\tFile: Save Log...", "Ctrl+Shift+S\tFile: Save Console...", "Ctrl+Q\tFile: Quit",
                                 "Ctrl+I\tPack: Identify", "Ctrl+U\tPack: Update Firmware...",
                                 "Ctrl+L\tPack: Download Log", "Ctrl+Shift+L\tPack: Verbose Log",
                                 "Ctrl+T\tPack: Read String States", "Esc\tPack: Stop", "F12\tView: Console",
                                 "Alt+1\tView: 1 Address", "Alt+6\tView: 6 History", "Ctrl+Tab\tView: Next Tab",
                                 "F1\tHelp: Keyboard Shortcuts"})
            QVERIFY2(keys.contains(QString::fromLatin1(line)), line);

        // Every button the technician may press is in a menu.
        QStringList in_menus;
        for (QAction* menu : window->menu_bar->actions())
            for (QAction* action : menu->menu()->actions())
                in_menus << action->text().remove('&').remove(QStringLiteral("..."));
        for (QPushButton* button : {window->button_identify, window->log_tab->button_download_log(), window->log_tab->button_verbose_log(),
                                    window->firmware_tab->button_update_firmware(), window->maintenance_tab->button_of(cellgate::Operation::ActToFlash), window->maintenance_tab->button_of(cellgate::Operation::Reset),
                                    window->maintenance_tab->button_of(cellgate::Operation::InitSoc), window->maintenance_tab->button_of(cellgate::Operation::InitCounter), window->console_panel->button_save_console()})
            QVERIFY2(in_menus.filter(button->text().remove(QStringLiteral("..."))).size() > 0, qPrintable(button->text()));

        // A greyed-out button greys out its item, and its key does nothing.
        QAction* download = nullptr;
        for (QAction* menu : window->menu_bar->actions())
            for (QAction* action : menu->menu()->actions())
                if (action->shortcut() == QKeySequence(QStringLiteral("Ctrl+L")))
                    download = action;
        QVERIFY(download && !download->isEnabled());
        window->battery.update(long_pack());
        QTRY_VERIFY(download->isEnabled());

        QTest::keyClick(window.root, Qt::Key_4, Qt::AltModifier);
        QCOMPARE(window->tabs->currentIndex(), 3);
        QTest::keyClick(window.root, Qt::Key_3, Qt::AltModifier);
        QCOMPARE(window->tabs->currentIndex(), 2);
        // From inside the log view too, which would take the key itself.
        window->log_tab->view_log()->setFocus();
        QTest::keyClick(window->log_tab->view_log(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(window->tabs->currentIndex(), 3);
        QTest::keyClick(window->log_tab->view_log(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(window->tabs->currentIndex(), 2);
        QTest::keyClick(window.root, Qt::Key_6, Qt::AltModifier);
        QCOMPARE(window->tabs->tabText(window->tabs->currentIndex()), QStringLiteral("History"));

        QTest::keyClick(window.root, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!window.root->isVisible());
    }

    // The pack's texts are shown as they are wherever they appear, in
    // tooltips too, which Qt would take for markup when they look like it.
    void pack_texts_are_plain_in_tooltips()
    {
        const QString markup = QStringLiteral("<b>bold</b><img src=x>");
        // What a tooltip shows: its text, or the text of the markup it holds.
        const auto shown = [](const QString& tooltip) {
            if (!Qt::mightBeRichText(tooltip))
                return tooltip;
            QTextDocument document;
            document.setHtml(tooltip);
            return document.toPlainText();
        };
        Window window({.port = "/dev/no-such-port-" + markup.toStdString(), .remember_port = false});
        QVERIFY(QTest::qWaitForWindowExposed(window.root));

        Dialogs dialogs;
        dialogs.then(Dialogs::ok());
        window->button_identify->click();
        QTRY_VERIFY(window->identity->label_identify_failure->isVisible());
        const QString failure = window->identity->label_identify_failure->toolTip();
        QVERIFY2(shown(failure).contains(markup), qPrintable(failure));
        QVERIFY2(!failure.contains(QStringLiteral("<img")), qPrintable(failure));

        data::BatteryRecord pack = long_pack();
        pack.bms_version = "BMS_0815_ABCD_EFGH_IJKL_MNOP_QRST_UVWX_YZ01_2345_6789_ABCD_EFGH" + markup.toStdString();
        window->battery.update(pack);
        QTRY_VERIFY(!window->label_bms_serial->toolTip().isEmpty());
        QCOMPARE(shown(window->label_bms_serial->toolTip()), window->label_bms_serial->text());
        QVERIFY(window->label_bms_serial->text().endsWith(markup));

        servicebook::HistoryEntry entry;
        entry.operation = "identify";
        entry.port = "/dev/" + markup.toStdString();
        entry.firmware = markup.toStdString();
        entry.message = markup.toStdString();
        window->history_tab->show_entries(pack.serial_number, {entry}, false);
        const QAbstractItemModel& table = *window->history_tab->table_history()->model();
        for (int column = 0; column < table.columnCount(); ++column) {
            const QModelIndex cell = table.index(0, column);
            QCOMPARE(shown(table.data(cell, Qt::ToolTipRole).toString()), table.data(cell).toString());
        }
        QCOMPARE(table.data(table.index(0, 4)).toString(), markup);
    }

    // While nothing is identified the grey tabs say why; a failed
    // identification leaves its reason in view until the next one.
    void status_stays_true()
    {
        Window window({.port = "/dev/no-such-port-vx7k", .remember_port = false});
        QVERIFY(QTest::qWaitForWindowExposed(window.root));
        QTRY_VERIFY(window->label_service_hint->isVisible());
        QCOMPARE(window->label_service_hint->text(), QStringLiteral("Identify a pack to start"));

        Dialogs dialogs;
        dialogs.then(Dialogs::ok());
        window->button_identify->click();
        QTRY_VERIFY(!window->identifying);
        QTRY_VERIFY(window->identity->label_identify_failure->isVisible());
        QVERIFY2(window->identity->label_identify_failure->toolTip().startsWith(QStringLiteral("COM Port not available")),
                 qPrintable(window->identity->label_identify_failure->toolTip()));
        // Under the port line, inside the window, clear of the identify row's button.
        QCOMPARE(window->identity->label_identify_failure->y(), 140);
        QVERIFY(window->identity->label_identify_failure->x() > window->button_identify->geometry().right());
        QVERIFY(window->header->rect().contains(window->identity->label_identify_failure->geometry()));
        QTest::qWait(300);  // several refresh runs later: still there
        QVERIFY(window->identity->label_identify_failure->isVisible());

        window->battery.update(long_pack());
        QTRY_VERIFY(!window->label_service_hint->isVisible());
        QVERIFY(!window->identity->label_identify_failure->isVisible());
    }

    // The longest progress line keeps to one line beside its bar at the
    // window's narrowest.
    void progress_lines_keep_to_one_line()
    {
        Window window;
        QVERIFY(QTest::qWaitForWindowExposed(window.root));
        window.root->resize(window.root->minimumWidth(), window.root->height());
        const servicepane::StatusRow& row = window->status_of(servicepane::Operation::FirmwareUpdate);
        window->tabs->setCurrentIndex(1);
        row.text->setText(QStringLiteral("Step 6 of 6: identifying the pack, 300 of 300 pages written"));
        row.bar->show();
        row.stop->show();
        QTRY_COMPARE(row.text->height(), row.text->heightForWidth(row.text->width()));
        QVERIFY2(row.text->height() < 2 * row.text->fontMetrics().lineSpacing(), qPrintable(QString::number(row.text->height())));
        QVERIFY(row.text->geometry().right() < row.bar->x());
        QVERIFY(row.bar->width() >= 100);
        QVERIFY(row.bar->geometry().right() < row.stop->x());
    }

    // On a dark desktop the texts read as well as on a light one.
    // A file chooser changes nothing behind it: the pack's values and the
    // status of the tab it was opened from stay as they were.
    void a_file_chooser_changes_nothing_behind_it()
    {
        Window window;
        QVERIFY(QTest::qWaitForWindowExposed(window.root));
        window->battery.sample();
        QTRY_VERIFY(window->firmware_tab->button_update_firmware()->isEnabled());
        window->status_of(servicepane::Operation::FirmwareUpdate).text->setText(QStringLiteral("Firmware updated: 3 pages written."));
        QTest::qWait(250);  // a refresh run or two
        const auto seen = [&] {
            QStringList shown;
            for (QLabel* label : {window->label_type, window->label_serial_number, window->label_firmware,
                                  window->label_unit_id, window->identity->label_read_at,
                                  window->status_of(servicepane::Operation::FirmwareUpdate).text})
                shown << (label->isVisible() ? label->text() : QStringLiteral("(hidden)"));
            return shown;
        };
        const QStringList before = seen();
        QStringList during;
        Dialogs dialogs;
        dialogs.then([&](QWidget& chooser) {
            QTest::qWait(250);
            during = seen();
            qobject_cast<QDialog*>(&chooser)->reject();
        });
        window->firmware_tab->button_update_firmware()->click();
        QTRY_VERIFY(dialogs.done());
        QCOMPARE(during, before);
        QCOMPARE(seen(), before);
    }

    // A Windows path in the History tab's two-line status breaks after a
    // folder, as a Linux one does, not after its drive.
    void a_windows_path_breaks_at_a_folder()
    {
        const QString path = QStringLiteral("C:\\Users\\J\u00FCrgen\\AppData\\Roaming\\Kestrix\\packwarden\\history.sqlite");
        const QString status = QStringLiteral("Recording in ") + servicepane::with_breaks_at_separators(path) + '.';
        const QFont font = QApplication::font();
        QTextLayout layout(status, font);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        first.setLineWidth(QFontMetrics(font).horizontalAdvance(QStringLiteral("Recording in C:\\Users\\J\u00FCrgen\\AppD")));
        layout.endLayout();
        QString shown = status.mid(first.textStart(), first.textLength());
        shown.remove(QChar(0x200B));
        QCOMPARE(shown, QStringLiteral("Recording in C:\\Users\\J\u00FCrgen\\"));
    }

    void texts_read_on_a_dark_palette()
    {
        const QPalette before = QApplication::palette();
        const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(35, 38, 41));
        dark.setColor(QPalette::WindowText, QColor(234, 236, 238));
        dark.setColor(QPalette::Base, QColor(27, 30, 32));
        dark.setColor(QPalette::Text, QColor(234, 236, 238));
        dark.setColor(QPalette::Button, QColor(49, 54, 59));
        dark.setColor(QPalette::ButtonText, QColor(234, 236, 238));
        dark.setColor(QPalette::Highlight, QColor(61, 174, 233));
        for (const bool switched_later : {false, true}) {
            if (!switched_later)
                QApplication::setPalette(dark);
            Window window;
            if (switched_later) {
                QApplication::setPalette(before);
                QApplication::setPalette(dark);
            }
            window->battery.update(long_pack());
            QTRY_VERIFY(window->label_serial_number->isVisible());
            const QColor ground = window.root->palette().color(QPalette::Window);
            QVERIFY(ground.lightness() < 60);
            for (QLabel* label : window.root->findChildren<QLabel*>()) {
                if (!label->pixmap().isNull())
                    continue;
                label->ensurePolished();
                const double contrast = framewell::contrast_ratio(label->palette().color(label->foregroundRole()), ground);
                QVERIFY2(contrast >= 4.5, qPrintable(label->text() + QStringLiteral(": ") + QString::number(contrast)));
            }
            // The hint in an empty field, too.
            QLineEdit& field = *window->address_tab->edit_unit_id();
            QTRY_VERIFY(framewell::contrast_ratio(field.palette().color(QPalette::Active, QPalette::PlaceholderText),
                                                  field.palette().color(QPalette::Active, QPalette::Base)) >= 4.5);
            QLabel* warning = window->identity->label_identify_failure;
            warning->ensurePolished();
            const QColor red = warning->palette().color(warning->foregroundRole());
            QVERIFY2(red.red() > red.green() + 40, qPrintable(red.name()));
            QVERIFY(framewell::contrast_ratio(red, ground) >= 4.5);
        }
        // And the warning's red on a light window.
        QPalette light;
        light.setColor(QPalette::Window, Qt::white);
        QVERIFY(framewell::contrast_ratio(framewell::warning_colour(light), Qt::white) >= 4.5);
    }

    void unit_address_must_be_a_whole_number_in_range_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("letters") << "abc";
        QTest::newRow("negative") << "-1";
        QTest::newRow("over 32 bits") << "4294967296";
        QTest::newRow("empty") << "";
    }

    // Refused before any port is opened: the window has none to open here.
    void unit_address_must_be_a_whole_number_in_range()
    {
        QFETCH(QString, text);
        Window window;
        window->battery.sample();
        QTRY_VERIFY(window->address_tab->button_change_address()->isEnabled());
        window->address_tab->edit_unit_id()->setText(text);
        Dialogs dialogs;
        dialogs.then(Dialogs::ok());
        window->address_tab->button_change_address()->click();
        QCOMPARE(dialogs.seen.size(), std::size_t(1));
        QCOMPARE(dialogs.seen[0].title, QStringLiteral("Info"));
        QVERIFY2(dialogs.seen[0].text.startsWith(QStringLiteral("The unit address must be a whole number from 0 to 4294967295")),
                 qPrintable(dialogs.seen[0].text));
        // Every sentence is whole: what was typed, or what to do.
        QVERIFY2(!dialogs.seen[0].text.endsWith(QStringLiteral(", not")), qPrintable(dialogs.seen[0].text));
        QVERIFY(!window->working());
    }

    // A port the system does not list (a by-id link, say) is listed and
    // chosen when named; without a name, the port used last is chosen.
    void starts_with_the_named_or_the_last_port()
    {
        const QString link = QStringLiteral("/dev/serial/by-id/usb-FTDI_VX7K-if00-port0");
        {
            Window window({.port = link.toStdString(), .remember_port = true});
            QCOMPARE(window->dropdown->currentText(), link);
            QTRY_COMPARE(QString::fromStdString(window->interfaces.current_interface()), link);
            QCOMPARE(window->identity->label_port_name->text(), link);
            // A look at the ports ("R", or the window's own) keeps it.
            window->button_refresh->click();
            const auto& list = window->interfaces.interface_list;
            QVERIFY(std::find(list.begin(), list.end(), link.toStdString()) != list.end());
            QCOMPARE(window->dropdown->currentText(), link);
            window->battery.sample();
            QTRY_VERIFY(window->log_tab->button_download_log()->isEnabled());
            Dialogs dialogs;
            dialogs.then(Dialogs::ok());
            window->log_tab->start(false);  // remembers the port, fails to open it
            QTRY_VERIFY(!window->working());
            QCOMPARE(dialogs.seen.size(), std::size_t(1));
            QCOMPARE(dialogs.seen[0].text, QStringLiteral("Log Download Failed"));
            QVERIFY2(dialogs.seen[0].detail.contains(link), qPrintable(dialogs.seen[0].detail));
        }
        QCOMPARE(QSettings().value("last_port").toString(), link);
        // Remembered but not present now: nothing is chosen for it.
        Window window({.port = {}, .remember_port = true});
        QCOMPARE(window->dropdown->findText(link), -1);
    }
    // A port that another program holds says so, by name when its lock file
    // names it; a port that cannot be opened at all keeps its described box.
    void port_failure_box_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("text");
        QTest::newRow("held, named")
            << "cannot open port /dev/ttyUSB0: in use by another program (vx7k, PID 4242)"
            << "COM Port in use by another program (vx7k, PID 4242). Close the port there, or choose another port.";
        QTest::newRow("held, unnamed")
            << "cannot open port COM5: in use by another program (Access is denied.)"
            << "COM Port in use by another program. Close the port there, or choose another port.";
        QTest::newRow("missing") << "cannot open port /dev/ttyUSB9: no such port (No such file or directory)"
                                 << "COM Port not available";
    }

    void port_failure_box()
    {
        QFETCH(QString, failure);
        QFETCH(QString, text);
        Window window;
        QCOMPARE(window->port_failure_text(failure), text);
    }
};


QTEST_MAIN(WindowTest)
#include "window_test.moc"
