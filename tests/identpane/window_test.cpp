// SPDX-License-Identifier: Apache-2.0
// The identification window's layout, refresh and locks, without a battery.
#include <QtTest>

#include <string>
#include <vector>

#include "frame/config.hpp"
#include "window_fixture.hpp"

using identpane_test::Window;

namespace {

QWidget* member(identpane::AppVX7K& window, const QString& name)
{
    const std::pair<const char*, QWidget*> members[] = {
        {"label_interface", window.label_interface},
        {"dropdown", window.dropdown},
        {"button_refresh", window.button_refresh},
        {"label_identify", window.label_identify},
        {"button_identify", window.button_identify},
        {"label_type", window.label_type},
        {"label_serial_number", window.label_serial_number},
        {"label_firmware", window.label_firmware},
        {"label_bms_serial", window.label_bms_serial},
        {"label_unit_id", window.label_unit_id},
        {"progressbar", window.progressbar},
    };
    for (const auto& [member_name, widget] : members) {
        if (name == QLatin1String(member_name))
            return widget;
    }
    return nullptr;
}

QStringList items_of(const QComboBox& combo)
{
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    return items;
}

// Puts `names` into the selection record and waits for a refresh run to
// show them in the combo box.
bool offer_ports(identpane::AppVX7K& window, const QStringList& names)
{
    window.interfaces.interface_list.clear();
    for (const QString& name : names)
        window.interfaces.interface_list.push_back(name.toStdString());
    return QTest::qWaitFor([&] { return items_of(*window.dropdown) == names; }, 2000);
}

QString text_of(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QPushButton*>(widget))
        return button->text();
    return {};
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void construction_shows_the_five_controls_only_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QPoint>("position");

        const QString label = QStringLiteral("App.TLabel");
        const QString button = QStringLiteral("App.TButton");
        QTest::newRow("caption of the chooser") << "label_interface" << true << "Select Serial Port:" << label << QPoint(20, 100);
        QTest::newRow("chooser") << "dropdown" << true << "" << "" << QPoint(200, 99);
        QTest::newRow("refresh") << "button_refresh" << true << "R" << button << QPoint(340, 97);
        QTest::newRow("caption of identify") << "label_identify" << true << "Identify Battery:" << label << QPoint(20, 140);
        QTest::newRow("identify") << "button_identify" << true << "Identify" << button << QPoint(200, 139);
        for (const char* name : {"label_type", "label_serial_number", "label_firmware", "label_bms_serial", "label_unit_id"})
            QTest::newRow(name) << name << false << "" << label << QPoint();
        QTest::newRow("progress bar") << "progressbar" << false << "" << "" << QPoint();
    }

    void construction_shows_the_five_controls_only()
    {
        QFETCH(QString, name);
        QFETCH(bool, shown);
        QFETCH(QString, text);
        QFETCH(QString, style);
        QFETCH(QPoint, position);

        Window window;
        QVERIFY(QTest::qWaitForWindowExposed(window.root));
        QWidget* widget = member(*window, name);
        QVERIFY(widget);
        QCOMPARE(widget->parentWidget(), window.root.data());
        QCOMPARE(widget->isVisible(), shown);
        QCOMPARE(text_of(widget), text);
        QCOMPARE(widget->property("appStyle").toString(), style);
        if (shown)
            QCOMPARE(widget->pos(), position);
    }

    void chooser_takes_a_listed_port_but_no_typed_text()
    {
        Window window;
        QVERIFY(identpane_test::choose_port(*window, QStringLiteral("COM3")));
        QVERIFY(!window->dropdown->isEditable());
        QVERIFY(window->dropdown->isEnabled());
        QTest::keyClicks(window->dropdown, QStringLiteral("XYZ"));
        QCOMPARE(window->dropdown->currentText(), QStringLiteral("COM3"));
    }

    // The port chooser's font is FONT_LABEL's, in the system's own family
    // where the system has none of the name it gives (Windows has no
    // "Sans Serif"), rather than whatever Qt's fallback finds first.
    void chooser_font_is_the_configured_one_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("family_kept");
        QTest::newRow("a family the system has") << QApplication::font().family() + QStringLiteral(",13") << true;
        QTest::newRow("a family the system lacks") << QStringLiteral("No Such Family Here,13") << false;
    }

    void chooser_font_is_the_configured_one()
    {
        QFETCH(QString, setting);
        QFETCH(bool, family_kept);
        const std::string saved = config::FONT_LABEL;
        config::FONT_LABEL = setting.toStdString();
        Window window;
        config::FONT_LABEL = saved;
        const QFont font = window->dropdown->font();
        QCOMPARE(font.pointSize(), 13);
        QCOMPARE(font.family(), family_kept ? setting.section(QLatin1Char(','), 0, 0) : QApplication::font().family());
    }

    void shows_a_connected_record_with_fixed_prefixes()
    {
        Window window;
        window->battery.update({
            .unit_id = 42,
            .hardware_version = "VX7K",
            .firmware_version = "mcu_app_0815",
            .firmware_version_short = "0815",
            .serial_number = "1234",
            .bms_version = "B-77",
            .capacity = "200Ah",
            .connected = true,
        });
        QTRY_COMPARE(window->button_identify->text(), QStringLiteral("Identified"));

        const struct {
            QLabel* label;
            const char* text;
            QPoint position;
        } rows[] = {
            {window->label_type, "Type: VX7K", {370, 140}},
            {window->label_serial_number, "SN:    1234", {540, 140}},
            {window->label_firmware, "FW:   0815", {370, 180}},
            {window->label_bms_serial, "BMS: B-77", {540, 180}},
            {window->label_unit_id, "unit-id: 42", {200, 180}},
        };
        for (const auto& row : rows) {
            QVERIFY2(row.label->isVisible(), row.text);
            QCOMPARE(row.label->text(), QString::fromLatin1(row.text));
            QCOMPARE(row.label->pos(), row.position);
        }

        window->battery.reset();
        QTRY_COMPARE(window->button_identify->text(), QStringLiteral("Identify"));
        for (const auto& row : rows)
            QVERIFY2(!row.label->isVisible(), row.text);
    }

    // With the longest texts a pack gives, nothing the window shows covers
    // anything else, and all of it lies inside the root window.
    void shown_widgets_neither_overlap_nor_leave_the_window()
    {
        Window window;
        QVERIFY(identpane_test::choose_port(*window, QStringLiteral("/dev/ttyUSB0")));
        window->battery.update({
            .unit_id = 247,
            .hardware_version = "VX7K",
            .firmware_version = "mcu_app_12345678",
            .firmware_version_short = "12345678",
            .serial_number = "VX7K200A0001",
            .bms_version = "BMS_0815_ABCD",
            .capacity = "200Ah",
            .connected = true,
        });
        QTRY_COMPARE(window->button_identify->text(), QStringLiteral("Identified"));
        window->progressbar->move(250, 360);
        window->progressbar->show();

        std::vector<QWidget*> shown;
        for (QWidget* child : window.root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisible())
                shown.push_back(child);
        }
        QCOMPARE(shown.size(), std::size_t(12));  // the logo, five controls, five results, the progress bar
        for (std::size_t i = 0; i < shown.size(); ++i) {
            QVERIFY2(window.root->rect().contains(shown[i]->geometry()), qPrintable(shown[i]->metaObject()->className()));
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                QVERIFY2(!shown[i]->geometry().intersects(shown[j]->geometry()),
                         qPrintable(text_of(shown[i]) + QStringLiteral(" / ") + text_of(shown[j])));
            }
        }
    }

    void changing_the_port_resets_the_record()
    {
        Window window;
        QVERIFY(offer_ports(*window, {"COM3", "COM4"}));
        window->dropdown->setCurrentIndex(0);
        window->battery.sample();
        // A run that sees no change keeps the record: the battery is shown.
        QTRY_COMPARE(window->button_identify->text(), QStringLiteral("Identified"));

        window->dropdown->setCurrentIndex(1);
        QTRY_COMPARE(window->button_identify->text(), QStringLiteral("Identify"));
        QVERIFY(!window->battery.connected());
        QVERIFY(!window->label_serial_number->isVisible());
        QCOMPARE(window->interfaces.current_interface(), std::string("COM4"));
    }

    void locks_data()
    {
        QTest::addColumn<bool>("window_lock");
        QTest::addColumn<bool>("selection_lock");
        QTest::addColumn<bool>("identifying");
        QTest::addColumn<bool>("identify_enabled");
        QTest::addColumn<bool>("refresh_enabled");

        QTest::newRow("no lock") << false << false << false << true << true;
        QTest::newRow("window lock") << true << false << false << false << false;
        QTest::newRow("selection lock spares refresh") << false << true << false << false << true;
        QTest::newRow("identifying") << false << false << true << false << false;
        QTest::newRow("window lock and selection lock") << true << true << false << false << false;
        QTest::newRow("all") << true << true << true << false << false;
    }

    void locks()
    {
        QFETCH(bool, window_lock);
        QFETCH(bool, selection_lock);
        QFETCH(bool, identifying);
        QFETCH(bool, identify_enabled);
        QFETCH(bool, refresh_enabled);

        Window window;
        window->lock_identify = window_lock;
        window->interfaces.lock_identify = selection_lock;
        window->identifying = identifying;
        QTRY_COMPARE(window->button_identify->isEnabled(), identify_enabled);
        QTRY_COMPARE(window->button_refresh->isEnabled(), refresh_enabled);

        // Every run writes both states anew, so clearing the flags frees both.
        window->lock_identify = false;
        window->interfaces.lock_identify = false;
        window->identifying = false;
        QTRY_VERIFY(window->button_identify->isEnabled());
        QTRY_VERIFY(window->button_refresh->isEnabled());
    }

    void renewed_port_list_keeps_the_choice_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("shown");

        QTest::newRow("port added") << QStringList{"COM3", "COM4"} << "COM4" << QStringList{"COM1", "COM4", "COM9"} << "COM4";
        QTest::newRow("chosen port gone") << QStringList{"COM3", "COM4"} << "COM4" << QStringList{"COM3"} << "";
        QTest::newRow("first port appears") << QStringList{} << "" << QStringList{"COM5"} << "COM5";
    }

    void renewed_port_list_keeps_the_choice()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, chosen);
        QFETCH(QStringList, after);
        QFETCH(QString, shown);

        Window window;
        QVERIFY(offer_ports(*window, before));
        window->dropdown->setCurrentIndex(window->dropdown->findText(chosen));
        QCOMPARE(window->dropdown->currentText(), chosen);

        QVERIFY(offer_ports(*window, after));
        QCOMPARE(window->dropdown->currentText(), shown);
        QTRY_COMPARE(QString::fromStdString(window->interfaces.current_interface()), shown);
    }

    void refresh_button_renews_the_selection_record()
    {
        Window window;
        QVERIFY(offer_ports(*window, {"no-such-port"}));
        QTest::mouseClick(window->button_refresh, Qt::LeftButton);
        const auto& list = window->interfaces.interface_list;
        QVERIFY(std::find(list.begin(), list.end(), "no-such-port") == list.end());
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
