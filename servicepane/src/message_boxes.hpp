#pragma once

#include <QString>

class QWidget;

namespace servicepane {

// Modal "Info" box; returns once the technician has closed it. `parent` may
// be gone afterwards: use nothing of the window unless it is checked still there.
void show_info(QWidget* parent, const QString& text, const QString& detail = {});

// Modal error box titled `title`, for a failure of the technician's own
// request (a file that could not be saved); the same care about `parent`.
void show_error(QWidget* parent, const QString& title, const QString& text, const QString& detail = {});

// Modal question whose safe answer is the default: true only when the
// technician chose `accept`. The same care about `parent` afterwards.
bool ask_to_confirm(QWidget* parent, const QString& title, const QString& text, const QString& accept);

}  // namespace servicepane
