// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <memory>

#include "identpane/identpane_export.h"

class QObject;

namespace identpane {

// The window went away before a handed-over operation could run. Exported,
// so that a worker in another library catches what run() throws here.
struct IDENTPANE_EXPORT WindowGone {};

// Runs a worker's widget operations on the UI thread and waits for each, or
// tells the worker that the window is gone.
//
// The operations run on a receiving object that is a child of the window's
// root, in the order they were handed over; they run only while that object
// exists, so an operation may use the window's widgets. Once the receiver
// is gone (close(), or its parent deleted), what is queued is dropped and
// every further run() throws WindowGone. Shared by the window and its
// workers, so a worker may outlive the window.
class IDENTPANE_EXPORT UiHandoff {
public:
    // On the UI thread. The receiver becomes a child of `parent`.
    static std::shared_ptr<UiHandoff> create(QObject* parent);
    ~UiHandoff();
    UiHandoff(const UiHandoff&) = delete;
    UiHandoff& operator=(const UiHandoff&) = delete;

    // Runs `operation` on the UI thread and returns once it has run; rethrows
    // what it threw. Throws WindowGone when it will never run. On the UI
    // thread itself it runs at once.
    void run(std::function<void()> operation);

    // UI thread: deletes the receiver, dropping what is still queued.
    void close();

    // UI thread: true while an operation runs, for instance one that holds a
    // message box open; a worker waiting for it must not be waited for.
    bool running() const;

    // The receiver, for connections and timers that must end with it; null
    // once it is gone. UI thread only.
    QObject* receiver() const;

    struct State;

private:
    UiHandoff();
    std::shared_ptr<State> state_;
};

}  // namespace identpane
