// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QPointer>
#include <QWidget>

#include <utility>

namespace testsupport {

// A shown root window with one window of type `Pane` built on it, the way
// the programs build theirs. Destroys the window before the root, the order
// both programs use; destroy() may end both early.
template <typename Pane>
class ShownWindow {
public:
    template <typename... Arguments>
    explicit ShownWindow(Arguments&&... arguments)
        : root(new QWidget), app(new Pane(root, std::forward<Arguments>(arguments)...))
    {
        root->show();
    }
    ~ShownWindow() { destroy(); }
    ShownWindow(const ShownWindow&) = delete;
    ShownWindow& operator=(const ShownWindow&) = delete;

    void destroy()
    {
        delete app;
        app = nullptr;
        delete root.data();
    }

    Pane& operator*() const { return *app; }
    Pane* operator->() const { return app; }

    QPointer<QWidget> root;
    Pane* app;
};

}  // namespace testsupport
