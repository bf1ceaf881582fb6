// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <memory>

#include <QWidget>

#include "servicepane/servicepane_export.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace servicepane {

class ConsoleLog;

// The console view below the service area (F12): the newest commands and
// answers, and Mismatch lines, with a count of the older ones it no longer
// holds; Save Console... writes every line since the window opened.
class SERVICEPANE_EXPORT ConsolePanel : public QWidget {
public:
    // `receiver`: the window's, which goes when the window does.
    ConsolePanel(QWidget* parent, std::shared_ptr<ConsoleLog> console, QObject* receiver);

    QPlainTextEdit* view_console() const { return view_console_; }
    QPushButton* button_save_console() const { return button_save_console_; }
    QLabel* label_console_dropped() const { return label_console_dropped_; }

    // The lines logged since the last refresh join the view, a few hundred
    // in one turn of the event loop and the rest in the turns after.
    void refresh();
    void save();

private:
    void lay_out();

    std::shared_ptr<ConsoleLog> console_;
    QPlainTextEdit* view_console_ = nullptr;
    QPushButton* button_save_console_ = nullptr;
    QLabel* label_console_dropped_ = nullptr;
    std::size_t lines_shown_ = 0;
    bool turn_asked_ = false;  // the view takes more lines in the next turn
};

}  // namespace servicepane
