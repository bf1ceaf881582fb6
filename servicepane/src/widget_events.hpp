// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>

class QObject;
class QString;
class QWidget;

namespace servicepane {

// Calls `resized` after every resize of `widget`, for as long as `owner` exists.
void on_resize(QWidget* widget, QObject* owner, std::function<void()> resized);

// Calls `changed` whenever `widget` is enabled or disabled, for as long as
// `owner` exists.
void on_enabled_change(QWidget* widget, QObject* owner, std::function<void()> changed);

// Asks `allow` whenever `widget` is about to close, for as long as `owner`
// exists; false keeps it open.
void on_close(QWidget* widget, QObject* owner, std::function<bool()> allow);

// Lets one local file be dropped on `widget`, for as long as `owner`
// exists: `accepts` is asked while it is dragged over, `dropped` gets it.
void on_file_drop(QWidget* widget, QObject* owner, std::function<bool()> accepts,
                  std::function<void(const QString& path)> dropped);

}  // namespace servicepane
