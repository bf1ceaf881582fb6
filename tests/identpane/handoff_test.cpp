// SPDX-License-Identifier: Apache-2.0
// Widget operations handed from worker threads to the UI thread: run there
// in order while the worker waits, or dropped once the window is gone.
#include <QtTest>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "identpane/ui_handoff.hpp"

using identpane::UiHandoff;
using identpane::WindowGone;

namespace {

// A worker thread whose outcome the test reads once it has ended.
class Worker {
public:
    explicit Worker(std::function<void()> body)
        : thread_([this, body = std::move(body)] {
              try {
                  body();
              } catch (const WindowGone&) {
                  gone = true;
              } catch (const std::exception& error) {
                  failure = error.what();
              }
              ended = true;
          })
    {
    }
    ~Worker() { thread_.join(); }

    std::atomic<bool> ended{false};
    std::atomic<bool> gone{false};
    std::string failure;  // read once `ended`

private:
    std::thread thread_;
};

}  // namespace

class HandoffTest : public QObject {
    Q_OBJECT

private slots:
    void operations_run_on_the_ui_thread_in_order_while_the_worker_waits()
    {
        QObject window;
        const auto handoff = UiHandoff::create(&window);
        std::vector<int> order;  // UI thread only
        std::vector<bool> on_ui;
        std::vector<std::size_t> seen_by_worker;
        Worker worker([&] {
            for (int i = 0; i < 3; ++i) {
                handoff->run([&, i] {
                    order.push_back(i);
                    on_ui.push_back(QThread::currentThread() == window.thread());
                });
                // run() returned: the operation is done, and its effect visible here.
                seen_by_worker.push_back(order.size());
            }
        });
        QTRY_VERIFY(worker.ended);
        QCOMPARE(order, (std::vector<int>{0, 1, 2}));
        QCOMPARE(on_ui, (std::vector<bool>{true, true, true}));
        QCOMPARE(seen_by_worker, (std::vector<std::size_t>{1, 2, 3}));
        QVERIFY(!worker.gone);
    }

    void a_failing_operation_fails_the_worker()
    {
        QObject window;
        const auto handoff = UiHandoff::create(&window);
        Worker worker([&] { handoff->run([] { throw std::runtime_error("label gone"); }); });
        QTRY_VERIFY(worker.ended);
        QCOMPARE(QString::fromStdString(worker.failure), QStringLiteral("label gone"));
    }

    void on_the_ui_thread_an_operation_runs_at_once()
    {
        QObject window;
        const auto handoff = UiHandoff::create(&window);
        bool ran = false;
        handoff->run([&] { ran = true; });
        QVERIFY(ran);
    }

    // Closed, or its window deleted, before the queued operation could run:
    // the operation never runs and the worker learns why.
    void a_window_gone_drops_what_is_queued_data()
    {
        QTest::addColumn<bool>("delete_window");
        QTest::newRow("closed") << false;
        QTest::newRow("window deleted") << true;
    }

    void a_window_gone_drops_what_is_queued()
    {
        QFETCH(bool, delete_window);
        auto window = std::make_unique<QObject>();
        const auto handoff = UiHandoff::create(window.get());
        std::atomic<bool> ran{false};
        std::atomic<bool> handing{false};
        Worker worker([&] {
            handing = true;
            handoff->run([&] { ran = true; });
        });
        // No event is processed meanwhile, so the operation cannot run first.
        while (!handing)
            std::this_thread::yield();
        if (delete_window)
            window.reset();
        else
            handoff->close();
        QTRY_VERIFY(worker.ended);
        QVERIFY(worker.gone);
        QVERIFY(!ran);
        QVERIFY(!handoff->receiver());
        Worker later([&] { handoff->run([&] { ran = true; }); });
        QTRY_VERIFY(later.ended);
        QVERIFY(later.gone);
        QVERIFY(!ran);
    }

    // An operation that holds a dialog open may see the window go from
    // inside it: it still counts as run, and nothing after it does.
    void the_window_may_go_inside_an_operation()
    {
        auto window = std::make_unique<QObject>();
        const auto handoff = UiHandoff::create(window.get());
        bool running_inside = false;
        int second_ran = 0;
        Worker worker([&] {
            handoff->run([&] {
                running_inside = handoff->running();
                window.reset();
            });
            handoff->run([&] { ++second_ran; });
        });
        QTRY_VERIFY(worker.ended);
        QVERIFY(running_inside);
        QVERIFY(worker.gone);
        QCOMPARE(second_ran, 0);
        QVERIFY(!handoff->running());
    }
};

QTEST_GUILESS_MAIN(HandoffTest)
#include "handoff_test.moc"
