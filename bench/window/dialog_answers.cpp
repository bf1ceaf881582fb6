// SPDX-License-Identifier: Apache-2.0
#include "dialog_answers.hpp"

#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace windowbench {

DialogAnswers::DialogAnswers()
{
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
    timer_.start();
}

void DialogAnswers::then(Answer answer)
{
    // Answers are used up first in, first out, one for each new dialog, so they must be queued in
    // the order the dialogs will come up.
    answers_.push_back(std::move(answer));
}

DialogAnswers::Answer DialogAnswers::press(const QString& text)
{
    return [this, text](QWidget& dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            for (QAbstractButton* button : box->buttons()) {
                // Qt marks a shortcut letter with an ampersand, so a button labelled "&Yes"
                // matches "Yes".
                if (button->text().remove(QLatin1Char('&')) == text) {
                    button->click();
                    return;
                }
            }
        }
        close_unexpected(dialog);
    };
}

DialogAnswers::Answer DialogAnswers::choose_file(const QString& path)
{
    return [this, path](QWidget& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        if (!files) {
            close_unexpected(dialog);
            return;
        }
        files->selectFile(path);
        static_cast<QDialog*>(files)->accept();  // QFileDialog's own accept() is protected
    };
}

void DialogAnswers::look()
{
    QWidget* dialog = QApplication::activeModalWidget();
    // A dialog can stay up over several 5 ms ticks; without the check against last_, each tick
    // would spend another answer on it. Being a QPointer, last_ turns null when its dialog is
    // destroyed, so a later dialog at the same address still counts as new.
    if (!dialog || !dialog->isVisible() || dialog == last_)
        return;
    last_ = dialog;
    if (answers_.empty()) {
        close_unexpected(*dialog);
        return;
    }
    // Taken off the queue before it runs: an answer may open a further dialog whose event loop
    // calls look() again, and that call must find the next answer in front.
    const Answer answer = std::move(answers_.front());
    answers_.pop_front();
    answer(*dialog);
}

void DialogAnswers::close_unexpected(QWidget& dialog)
{
    ++unexpected_;
    if (auto* modal = qobject_cast<QDialog*>(&dialog))
        modal->reject();
}

}  // namespace windowbench
