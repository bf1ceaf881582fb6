// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <deque>
#include <functional>

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace windowbench {

// Answers the modal dialogs a window brings up, in their order, with the
// answers queued, as the technician at it would. A dialog that comes up with
// no answer queued (a failure's "Info" box) is closed and counted, so that a
// job that fails ends instead of waiting for a click nobody makes. Looks on
// a 5 ms timer, so it answers inside a dialog's own event loop as well; a
// look costs microseconds, next to the probe's millisecond.
class DialogAnswers {
public:
    using Answer = std::function<void(QWidget& dialog)>;

    DialogAnswers();

    void then(Answer answer);
    // Every answer queued has been given.
    bool answered_all() const { return answers_.empty(); }
    // Dialogs that came up with no answer queued, and were closed.
    int unexpected() const { return unexpected_; }

    // Clicks the message box's button that reads `text`; a dialog without
    // one is closed and counted as unexpected.
    Answer press(const QString& text);
    // Picks `path` in a file dialog and accepts it.
    Answer choose_file(const QString& path);

private:
    void look();
    void close_unexpected(QWidget& dialog);

    QTimer timer_;
    std::deque<Answer> answers_;
    QPointer<QWidget> last_;
    int unexpected_ = 0;
};

}  // namespace windowbench
