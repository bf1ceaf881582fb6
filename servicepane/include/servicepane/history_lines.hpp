// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>

#include <QString>

#include "servicepane/servicepane_export.h"

class QLabel;
class QObject;
class QPushButton;
class QWidget;

namespace servicepane {

// Below the identification area's read-at line, each only while it has
// something to say: an unfinished firmware update of the pack shown, and a
// service history that cannot be used, with "Try Again".
class SERVICEPANE_EXPORT HistoryLines {
public:
    // On `header`, at their own places; `retry` runs on "Try Again", while
    // `receiver` exists.
    HistoryLines(QWidget& header, QObject* receiver, std::function<void()> retry);

    QLabel* label_last_update = nullptr;
    QLabel* label_history_problem = nullptr;
    QPushButton* button_history_retry = nullptr;

    // The unfinished update's words; empty: the line goes.
    void show_last_update(const QString& text);
    // What keeps the history from recording, or lost a record; empty: the
    // line goes. `retry`: "Try Again" is offered, enabled while `retry_enabled`.
    void show_problem(const QString& text, bool retry, bool retry_enabled);
    // To the header's width.
    void lay_out();

private:
    QWidget& header_;
};

}  // namespace servicepane
