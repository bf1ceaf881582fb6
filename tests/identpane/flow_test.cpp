// SPDX-License-Identifier: Apache-2.0
// Identifications from the window against the simulated console on a
// pseudo-terminal, through the real serial port and a worker thread.
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cellgate/serial_port.hpp"
#include "frame/config.hpp"
#include "tellwire/port.hpp"
#include "vx7ksim/simulator.hpp"
#include "window_fixture.hpp"

using identpane_test::BoxWatcher;
using identpane_test::Window;

namespace {

const QStringList IDENTIFY_SEQUENCE{"EXIT", "R209", "R0", "R0", "R210", "R11"};

QStringList commands_of(const vx7ksim::Simulator& simulator)
{
    QStringList commands;
    for (const std::string& command : simulator.commands())
        commands << QString::fromStdString(command);
    return commands;
}

vx7ksim::Options silent_pack()
{
    vx7ksim::Options options;
    options.silent = {{"*"}};
    return options;
}

// Holds a port's close until the test lets it go.
class CloseLatch {
public:
    // On the worker: waits, the first time, until release().
    void hold()
    {
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.wait(lock, [this] { return released_; });
    }
    bool reached() const
    {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
};

// A real port whose close waits on a latch first.
class HeldClosePort final : public tellwire::Port {
public:
    HeldClosePort(std::unique_ptr<tellwire::Port> inner, std::shared_ptr<CloseLatch> latch)
        : inner_(std::move(inner)), latch_(std::move(latch))
    {
    }
    void write(std::string_view bytes) override { inner_->write(bytes); }
    std::string read_until(std::string_view terminator) override { return inner_->read_until(terminator); }
    void close() override
    {
        latch_->hold();
        inner_->close();
    }

private:
    std::unique_ptr<tellwire::Port> inner_;
    std::shared_ptr<CloseLatch> latch_;
};

}  // namespace

class FlowTest : public QObject {
    Q_OBJECT

private slots:
    // The settings are written while no worker runs, and only when a case
    // changes them: a worker that outlived its window may still read them
    // after its case, and nothing orders its end before this thread's write.
    void initTestCase()
    {
        // A silent pack costs one timeout per read; keep the runs short.
        config::TIMEOUT = 0.2;
    }
    void init()
    {
        // A Qt warning here is one a technician would see (a port used from
        // the wrong thread, a thread destroyed while running). The offscreen
        // platform's note on message boxes is the exception.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!This plugin does not support propagateSizeHints).*")));
    }
    void cleanup()
    {
        if (config::NO_BATTERY)
            config::NO_BATTERY = false;
    }

    void identification_data()
    {
        QTest::addColumn<QString>("port");  // "sim", "silent sim", or a port name
        QTest::addColumn<bool>("no_battery");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("identified");
        QTest::addColumn<QStringList>("commands");

        QTest::newRow("answering pack") << "sim" << false << "" << true << IDENTIFY_SEQUENCE;
        QTest::newRow("sample instead of the pack") << "sim" << true << "" << true << QStringList{};
        QTest::newRow("silent pack") << "silent sim" << false << "No Battery Connected" << false
                                     << QStringList{"EXIT", "EXIT", "R209"};
        QTest::newRow("missing port") << "/nonexistent/vx7k" << false << "COM Port not available" << false
                                      << QStringList{};
        QTest::newRow("missing port with the sample") << "/nonexistent/vx7k" << true << "COM Port not available"
                                                      << false << QStringList{};
        QTest::newRow("no port chosen") << "" << false << "COM Port not available" << false << QStringList{};
    }

    void identification()
    {
        QFETCH(QString, port);
        QFETCH(bool, no_battery);
        QFETCH(QString, box);
        QFETCH(bool, identified);
        QFETCH(QStringList, commands);

        std::optional<vx7ksim::Simulator> simulator;
        if (port == QLatin1String("sim"))
            simulator.emplace();
        else if (port == QLatin1String("silent sim"))
            simulator.emplace(silent_pack());
        const QString port_name = simulator ? QString::fromStdString(simulator->port_path()) : port;

        Window window;
        if (port_name.isEmpty()) {
            window->interfaces.interface_list.clear();
            QTRY_COMPARE(window->dropdown->count(), 0);
        } else {
            QVERIFY(identpane_test::choose_port(*window, port_name));
        }
        // A battery shown before the click goes with it.
        window->battery.sample();
        QTRY_COMPARE(window->button_identify->text(), QStringLiteral("Identified"));
        config::NO_BATTERY = no_battery;
        BoxWatcher boxes(*window);

        QTest::mouseClick(window->button_identify, Qt::LeftButton);
        QVERIFY(!window->button_identify->isEnabled());
        QVERIFY(!window->dropdown->isEnabled());
        QVERIFY(window->progressbar->isVisible());
        QCOMPARE(window->progressbar->pos(), QPoint(250, 360));
        QCOMPARE(window->progressbar->maximum(), 0);  // running, indeterminate
        if (port == QLatin1String("silent sim"))  // long enough for a refresh run
            QTRY_VERIFY(!window->button_refresh->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(!window->identifying, 5000);
        if (box.isEmpty()) {
            QVERIFY(boxes.seen.empty());
        } else {
            QCOMPARE(boxes.seen.size(), std::size_t(1));
            const identpane_test::SeenBox& seen = boxes.seen.front();
            QCOMPARE(seen.title, QStringLiteral("Info"));
            QCOMPARE(seen.text, box);
            QVERIFY(seen.progress_hidden);
            QVERIFY(seen.identifying);
            QVERIFY(!seen.identify_enabled);
            QVERIFY(!seen.dropdown_enabled);
            // The operating system's or the pack's own words, for a
            // technician to act on.
            QVERIFY(!seen.detail.isEmpty());
            if (port == QLatin1String("silent sim"))
                QCOMPARE(seen.detail,
                         QStringLiteral("read_mdb_address - no match found: no answer to R209 within 0.2 s."));
        }
        // The closing steps ran on the UI thread before `identifying` was
        // cleared; but a refresh run between the unlock and the clearing
        // locks the button again, until the next run.
        QVERIFY(window->dropdown->isEnabled());
        QVERIFY(!window->progressbar->isVisible());
        QTRY_VERIFY(window->button_identify->isEnabled());
        QTRY_VERIFY(window->button_refresh->isEnabled());
        QCOMPARE(window->battery.connected(), identified);
        QTRY_COMPARE(window->button_identify->text(),
                     identified ? QStringLiteral("Identified") : QStringLiteral("Identify"));
        QCOMPARE(window->label_unit_id->isVisible(), identified);
        if (simulator)
            QCOMPARE(commands_of(*simulator), commands);
    }

    void shows_what_the_pack_said_and_leaves_the_port_free()
    {
        vx7ksim::Simulator simulator;
        Window window;
        QVERIFY(identpane_test::choose_port(*window, QString::fromStdString(simulator.port_path())));

        for (int run = 0; run < 2; ++run) {
            // A click on a button still locked by the refresh would do nothing.
            QTRY_VERIFY(window->button_identify->isEnabled());
            window->button_identify->click();
            QTRY_VERIFY(!window->identifying);
            QTRY_COMPARE(window->button_identify->text(), QStringLiteral("Identified"));
            QCOMPARE(window->label_type->text(), QStringLiteral("Type: VX7K"));
            QCOMPARE(window->label_serial_number->text(), QStringLiteral("SN:    VX7K200A0001"));
            QCOMPARE(window->label_bms_serial->text(), QStringLiteral("BMS: BMS_0815"));
            QCOMPARE(window->label_unit_id->text(), QStringLiteral("unit-id: 17"));
            const std::string firmware = window->battery.snapshot().firmware_version_short;
            QVERIFY(!firmware.empty());
            QCOMPARE(window->label_firmware->text(), QStringLiteral("FW:   ") + QString::fromStdString(firmware));
        }
        // The second run opened the port again, so the first had let it go.
        QCOMPARE(commands_of(simulator).count(QStringLiteral("R209")), 2);
    }

    void quick_clicks_start_one_identification()
    {
        vx7ksim::Simulator simulator;
        Window window;
        QVERIFY(identpane_test::choose_port(*window, QString::fromStdString(simulator.port_path())));

        QTest::mouseClick(window->button_identify, Qt::LeftButton);
        QTest::mouseClick(window->button_identify, Qt::LeftButton);
        window->start_identification();
        QTRY_VERIFY(!window->identifying);
        QCOMPARE(commands_of(simulator), IDENTIFY_SEQUENCE);
    }

    // The closing steps unlock the controls before the port is closed, and
    // clear `identifying` only after it: while the port is still held, no
    // new identification starts, and the refresh keeps the button locked;
    // once it is let go, the next refresh run frees the button.
    void no_identification_starts_while_the_port_closes()
    {
        vx7ksim::Simulator simulator;
        const auto latch = std::make_shared<CloseLatch>();
        const auto release = qScopeGuard([latch] { latch->release(); });
        auto opens = std::make_shared<std::atomic<int>>(0);
        Window window([latch, opens](const std::string& tty,
                                     const config::LineSettings& settings) -> std::unique_ptr<tellwire::Port> {
            ++*opens;
            return std::make_unique<HeldClosePort>(cellgate::init_serial(tty, settings), latch);
        });
        QVERIFY(identpane_test::choose_port(*window, QString::fromStdString(simulator.port_path())));

        window->button_identify->click();
        QTRY_VERIFY_WITH_TIMEOUT(latch->reached(), 5000);
        QVERIFY(window->identifying);
        QVERIFY(window->dropdown->isEnabled());
        QVERIFY(!window->progressbar->isVisible());
        window->start_identification();  // what a click in the gap does
        QTRY_VERIFY(!window->button_identify->isEnabled());
        QVERIFY(!window->button_refresh->isEnabled());

        latch->release();
        QTRY_VERIFY(!window->identifying);
        QTRY_VERIFY(window->button_identify->isEnabled());
        QTRY_VERIFY(window->button_refresh->isEnabled());
        QCOMPARE(window->button_identify->text(), QStringLiteral("Identified"));
        QCOMPARE(opens->load(), 1);
        QCOMPARE(commands_of(simulator), IDENTIFY_SEQUENCE);
    }

    void renewed_list_shows_a_newly_plugged_port()
    {
        Window window;
        vx7ksim::Simulator simulator;  // registers its port after the window was built
        const QString link = QString::fromStdString(simulator.registered_link());
        QVERIFY(!link.isEmpty());
        QCOMPARE(window->dropdown->findText(link), -1);
        QTest::mouseClick(window->button_refresh, Qt::LeftButton);
        QTRY_VERIFY(window->dropdown->findText(link) >= 0);
    }

    // Whenever the window goes, the worker finishes on its own without
    // touching it, and lets go of everything it used.
    void window_may_go_while_the_worker_waits_data()
    {
        QTest::addColumn<bool>("during_box");
        QTest::newRow("on a silent pack") << false;
        QTest::newRow("while the box is up") << true;
    }

    void window_may_go_while_the_worker_waits()
    {
        QFETCH(bool, during_box);
        vx7ksim::Simulator simulator(silent_pack());
        auto window = std::make_unique<Window>();
        const QString port = during_box ? QStringLiteral("/nonexistent/vx7k") : QString::fromStdString(simulator.port_path());
        QVERIFY(identpane_test::choose_port(**window, port));
        const std::weak_ptr<const void> shared = (*window)->shared_state();

        std::optional<BoxWatcher> boxes;
        bool box_seen = false;
        if (during_box) {
            boxes.emplace(**window, [&](QMessageBox&) {
                box_seen = true;
                window->destroy();  // from inside the box's own event loop
            });
        }
        (*window)->button_identify->click();
        if (during_box) {
            QTRY_VERIFY(box_seen);
        } else {
            QTRY_VERIFY(!simulator.commands().empty());  // the worker now waits for an answer
            window->destroy();
        }
        if (!during_box)
            QVERIFY(!shared.expired());  // the worker still waits for the pack
        QTRY_VERIFY_WITH_TIMEOUT(shared.expired(), 5000);
        boxes.reset();
    }
};

QTEST_MAIN(FlowTest)
#include "flow_test.moc"
