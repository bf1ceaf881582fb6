// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

#include "servicepane/operation.hpp"

class QWidget;

namespace servicepane::detail {

// What an operation's worker hands to the window as the operation ends, on
// the UI thread and only while the window exists.
class JobWindow {
public:
    virtual ~JobWindow() = default;

    // The parent of a box told once the operation has ended.
    virtual QWidget* dialog_parent() const = 0;
    virtual bool confirm(const QString& title, const QString& text, const QString& accept) = 0;
    // `stopped`: it ended on the technician's request.
    virtual void fail(Operation operation, const QString& message, bool stopped) = 0;
    virtual void finish(Operation operation) = 0;
    // A record that the store did not take: told, since it reads as interrupted.
    virtual void record_lost(const QString& message) = 0;
};

}  // namespace servicepane::detail
