// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

#include "identpane/identpane_export.h"

class QMessageBox;

namespace identpane {

// How every box of the windows words what it shows: its text and its
// details as sentences, each beginning with a capital and the whole ending
// with one full stop (or its own question or exclamation mark), whatever
// the messages it carries look like; cellgate's messages, which vx7k
// prints as they stand, begin in lower case. A text of a few words without
// a sentence's marks is a heading ("No Battery Connected", "Firmware Update
// Failed") and keeps its words as they are. A sentence that begins with a
// name (a port, a path, a console function: "read_mdb_address - no match
// found ...") keeps the name as written: a capital would name something else.
IDENTPANE_EXPORT QString as_sentences(const QString& text);

// Sets `box`'s text and details in those words, as plain text: they carry
// the pack's texts and file names.
IDENTPANE_EXPORT void present(QMessageBox& box, const QString& text, const QString& detail = {});

}  // namespace identpane
