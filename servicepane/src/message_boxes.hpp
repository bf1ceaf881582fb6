// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>

class QWidget;

namespace servicepane {

// Modal "Info" box; returns once the technician has closed it. `parent` may
// be gone afterwards: use nothing of the window unless it is checked still there.
void show_info(QWidget* parent, const QString& text, const QString& detail = {});

// Modal error box titled `title`, for a failure of the technician's own
// request (a file that could not be saved); the same care about `parent`.
void show_error(QWidget* parent, const QString& title, const QString& text, const QString& detail = {});

// Modal warning box titled `title`, for an outcome that leaves the pack
// worse off than before (no working firmware): `text` says how the pack is
// left, `detail` what caused it. The same care about `parent`.
void show_warning(QWidget* parent, const QString& title, const QString& text, const QString& detail = {});

// Modal question whose safe answer, `decline`, is the default and Esc's:
// true only when the technician chose `accept`. Both buttons get a key
// (Alt and a letter) of their own. The same care about `parent` afterwards.
// While it is up, `open` (if given) holds the box, for a caller to close it
// as declined once the question no longer holds.
bool ask_to_confirm(QWidget* parent, const QString& title, const QString& text, const QString& accept,
                    const QString& decline = QStringLiteral("Cancel"), QPointer<QMessageBox>* open = nullptr);

// `text` with a mnemonic on its first letter not in `taken` ("&Erase and
// Update"); the letter chosen is added to `taken`. Text that has one already
// keeps it.
QString with_mnemonic(const QString& text, QString& taken);

}  // namespace servicepane
