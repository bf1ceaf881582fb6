// SPDX-License-Identifier: Apache-2.0
#include "event_wait.hpp"

#include <stdexcept>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace windowbench {

void run_events_until(const std::function<bool()>& done, std::chrono::milliseconds limit, const std::string& what)
{
    // A condition that already holds returns here without running a single event.
    if (done())
        return;
    QEventLoop loop;
    QTimer look;
    look.setInterval(1);
    QElapsedTimer clock;
    bool late = false;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        // Asked before the clock, so a condition met on the tick that passes the limit still
        // counts as reached.
        if (done()) {
            loop.quit();
        } else if (clock.elapsed() > limit.count()) {
            late = true;
            loop.quit();
        }
    });
    clock.start();
    look.start();
    loop.exec();
    // Thrown only after exec() has returned, since an exception must not travel through Qt's event
    // loop.
    if (late)
        throw std::runtime_error("the window never got to " + what);
}

}  // namespace windowbench
