// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "identpane/app_vx7k.hpp"
#include "testsupport/shown_window.hpp"

namespace identpane_test {

// A shown identification window, opening its ports with the opener it is
// given (the real serial port when none is).
using Window = testsupport::ShownWindow<identpane::AppVX7K>;

// Offers `port` in the combo box through the selection record, as "R" would
// after the port appeared, and chooses it once the refresh has shown it.
inline bool choose_port(identpane::AppVX7K& window, const QString& port)
{
    auto& list = window.interfaces.interface_list;
    if (std::find(list.begin(), list.end(), port.toStdString()) == list.end())
        list.push_back(port.toStdString());
    if (!QTest::qWaitFor([&] { return window.dropdown->findText(port) >= 0; }, 2000))
        return false;
    const int index = window.dropdown->findText(port);
    window.dropdown->setCurrentIndex(index);
    return index >= 0;
}

// What an "Info" box said, and the state of the window while it was up.
struct SeenBox {
    QString title;
    QString text;
    QString detail;
    bool progress_hidden = false;
    bool identifying = false;
    bool identify_enabled = false;
    bool dropdown_enabled = false;
};

// Watches for a modal message box and answers it the way a technician would
// (or however `answer` says). The watch runs on a timer, so it also works
// while the box's own event loop holds the caller.
class BoxWatcher {
public:
    using Answer = std::function<void(QMessageBox&)>;

    BoxWatcher(identpane::AppVX7K& window, Answer answer = click_ok) : window_(&window), answer_(std::move(answer))
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }

    static void click_ok(QMessageBox& box) { box.button(QMessageBox::Ok)->click(); }

    std::vector<SeenBox> seen;

private:
    void look()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        identpane::AppVX7K& window = *window_;
        seen.push_back({box->windowTitle(), box->text(), box->detailedText(), !window.progressbar->isVisible(),
                        window.identifying.load(), window.button_identify->isEnabled(),
                        window.dropdown->isEnabled()});
        answer_(*box);
    }

    identpane::AppVX7K* window_;
    Answer answer_;
    QTimer timer_;
};

}  // namespace identpane_test
