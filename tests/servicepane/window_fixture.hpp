// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "servicepane/address_tab.hpp"
#include "servicepane/console_panel.hpp"
#include "servicepane/firmware_tab.hpp"
#include "servicepane/history_lines.hpp"
#include "servicepane/identity_details.hpp"
#include "servicepane/history_tab.hpp"
#include "servicepane/log_tab.hpp"
#include "servicepane/maintenance_tab.hpp"
#include "servicepane/service_window.hpp"
#include "servicepane/strings_tab.hpp"
#include "testsupport/shown_window.hpp"

namespace servicepane_test {

// A shown service window, which remembers no port unless told to.
class Window : public testsupport::ShownWindow<servicepane::ServiceWindow> {
public:
    explicit Window(servicepane::ServiceOptions options = {.port = {}, .remember_port = false})
        : ShownWindow(std::move(options))
    {
    }
};

// A dialog as it was when it came up.
struct SeenDialog {
    QString title;
    QString text;    // a message box's text, a file dialog's nothing
    QString detail;  // a message box's detailed text
};

// Answers the modal dialogs that come up, in order, with the answers queued;
// one that comes up with no answer queued is noted and cancelled, so that a
// test fails on it instead of hanging. Watches on a timer, so it also works
// while a dialog's own event loop holds the test.
class Dialogs {
public:
    using Answer = std::function<void(QWidget& dialog)>;

    Dialogs()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }

    Dialogs& then(Answer answer)
    {
        answers_.push_back(std::move(answer));
        return *this;
    }

    // Clicks the message box's button that reads `text`; with none, fails
    // the test and closes the box.
    static Answer press(const QString& text)
    {
        return [text](QWidget& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                for (QAbstractButton* button : box->buttons()) {
                    if (button->text().remove(QLatin1Char('&')) == text) {
                        button->click();
                        return;
                    }
                }
            }
            if (auto* modal = qobject_cast<QDialog*>(&dialog))
                modal->reject();
            QFAIL(qPrintable(QStringLiteral("no button ") + text));
        };
    }
    static Answer ok() { return press(QStringLiteral("OK")); }
    // Picks `path` in a file dialog.
    static Answer file(const QString& path)
    {
        return [path](QWidget& dialog) {
            auto* files = qobject_cast<QFileDialog*>(&dialog);
            if (!files) {
                qobject_cast<QDialog*>(&dialog)->reject();
                QFAIL("not a file dialog");
            }
            files->selectFile(path);
            static_cast<QDialog*>(files)->accept();  // QFileDialog's own is protected
        };
    }

    std::vector<SeenDialog> seen;
    int unexpected = 0;
    bool done() const { return answers_.empty(); }

private:
    void look()
    {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible() || dialog == last_)
            return;
        last_ = dialog;
        SeenDialog shown{dialog->windowTitle(), {}, {}};
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            shown.text = box->text();
            shown.detail = box->detailedText();
        }
        seen.push_back(shown);
        if (answers_.empty()) {
            ++unexpected;
            if (auto* modal = qobject_cast<QDialog*>(dialog))
                modal->reject();
            return;
        }
        const Answer answer = std::move(answers_.front());
        answers_.pop_front();
        answer(*dialog);
    }

    QTimer timer_;
    std::deque<Answer> answers_;
    QPointer<QWidget> last_;
};

// Runs `step`, which expects no box: one that comes up anyway is closed and
// named, and the step fails, where it would otherwise wait for an answer
// that no one gives (a pack that a loaded machine keeps from answering in
// time, say).
inline bool without_boxes(const std::function<bool()>& step)
{
    Dialogs boxes;
    const bool done = step();
    for (const SeenDialog& box : boxes.seen)
        qInfo().noquote() << "a box came up:" << box.title << "|" << box.text << "|" << box.detail;
    return done && boxes.seen.empty();
}

}  // namespace servicepane_test
