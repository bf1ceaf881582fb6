// SPDX-License-Identifier: Apache-2.0
// bench-window: the longest time the UI thread goes without running a 1 ms
// probe timer while a window works on a simulated pack (its line at
// BAUD_RATE with a 2 ms answer latency), offscreen; beside it, the same probe
// over the same time while the window only idles. A gap past one frame
// (16 ms) is a window that visibly stalls. The identification window
// identifies; packwarden's service window downloads the log and transfers
// a page file.
//
//   bench-window [--quick]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "bench/quick.hpp"
#include "bench/stats.hpp"
#include "bench/table.hpp"
#include "frame/config.hpp"
#include "vx7ksim/simulator.hpp"
#include "window_jobs.hpp"

namespace {

using namespace std::chrono_literals;

struct Gaps {
    double longest = 0;  // seconds
    double elapsed = 0;  // seconds the probe ran
};

// Runs the event loop with a 1 ms probe until `done` says so, and returns
// the longest time between two probe runs (the first counted from the start).
template <typename Done>
Gaps probe_until(Done done)
{
    Gaps gaps;
    QEventLoop loop;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QElapsedTimer clock;
    qint64 last = 0;
    QObject::connect(&probe, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        gaps.longest = std::max(gaps.longest, static_cast<double>(now - last) * 1e-9);
        last = now;
        if (done(static_cast<double>(now) * 1e-9))
            loop.quit();
    });
    clock.start();
    probe.start();
    loop.exec();
    gaps.elapsed = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    return gaps;
}

void measure(windowbench::WindowJob& job)
{
    const int runs = job.runs;
    std::vector<double> busy;
    std::vector<double> idle;
    std::vector<double> times;
    double worst = 0;
    for (int run = 0; run < runs; ++run) {
        probe_until([&](double) { return job.ready(); });
        job.start();
        const Gaps during = probe_until([&](double) { return !job.running(); });
        if (!job.succeeded())
            throw std::runtime_error("the window's " + job.name + " failed");
        busy.push_back(during.longest);
        times.push_back(during.elapsed);
        worst = std::max(worst, during.longest);
        idle.push_back(probe_until([&](double elapsed) { return elapsed >= during.elapsed; }).longest);
    }
    const double typical = bench::median(busy);
    bench::print({"7", "UI probe gap, " + job.name + ", median of " + std::to_string(runs) + " runs",
                  bench::duration(typical), "idle window " + bench::duration(bench::median(idle)), "",
                  bench::bar("<= 16 ms", typical <= 0.016)});
    bench::print(
        {"7", "  the longest of them", bench::duration(worst), "", "", bench::bar("<= 16 ms", worst <= 0.016)});
    if (job.time_bar) {
        const double whole = bench::median(times);
        bench::print({"7", "  its time, median", bench::duration(whole), "", "",
                      bench::bar("<= " + bench::duration(*job.time_bar), whole <= *job.time_bar)});
    }
    if (job.after)
        job.after();
}

// Where the user has no runtime folder, Qt says so once it looks one up (the
// simulated ports live there), and the offscreen platform says at every
// message box that it cannot size one to its contents; the table has no
// room for either.
QtMessageHandler default_handler = nullptr;

void drop_platform_notes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!message.startsWith(QLatin1String("QStandardPaths:")) &&
        !message.startsWith(QLatin1String("This plugin does not support propagateSizeHints")))
        default_handler(type, context, message);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    default_handler = qInstallMessageHandler(drop_platform_notes);
    QApplication app(argc, argv);
    const bool quick = bench::quick_run(argc, argv);

    vx7ksim::Options pack;
    pack.line_speed = config::BAUD_RATE;
    pack.latency = 2ms;
    // Every window and the jobs it runs, one window at a time.
    const std::vector<std::function<std::unique_ptr<windowbench::WindowBench>()>> windows = {
        [&] { return windowbench::identification_window(pack, quick); },
        [&] { return windowbench::service_window(pack, quick); },
        [&] { return windowbench::long_update_window(vx7ksim::Options{}, quick); },
        [&] { return windowbench::history_window(pack, quick); },
    };
    try {
        for (const auto& make_window : windows) {
            const auto window = make_window();
            // Let the window settle (its first refresh runs, its first paint is done).
            probe_until([](double elapsed) { return elapsed >= 0.3; });
            for (windowbench::WindowJob& job : window->jobs())
                measure(job);
        }
    } catch (const std::exception& error) {
        // A job that could not be run has no figure; the table says why.
        std::fprintf(stderr, "bench-window: %s\n", error.what());
        return 1;
    }
    return 0;
}
