// SPDX-License-Identifier: Apache-2.0
#include "widget_events.hpp"

#include <utility>

#include <QCloseEvent>
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace servicepane {

namespace {

class Filter final : public QObject {
public:
    Filter(QWidget* widget, QObject* owner, QEvent::Type type, std::function<bool(QEvent*)> handle)
        : QObject(owner), type_(type), handle_(std::move(handle))
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        return event->type() == type_ && handle_(event);
    }

private:
    QEvent::Type type_;
    std::function<bool(QEvent*)> handle_;
};

}  // namespace

void on_resize(QWidget* widget, QObject* owner, std::function<void()> resized)
{
    new Filter(widget, owner, QEvent::Resize, [resized = std::move(resized)](QEvent*) {
        resized();
        return false;
    });
}

void on_enabled_change(QWidget* widget, QObject* owner, std::function<void()> changed)
{
    new Filter(widget, owner, QEvent::EnabledChange, [changed = std::move(changed)](QEvent*) {
        changed();
        return false;
    });
}

void on_close(QWidget* widget, QObject* owner, std::function<bool()> allow)
{
    new Filter(widget, owner, QEvent::Close, [allow = std::move(allow)](QEvent* event) {
        if (allow())
            return false;
        event->ignore();
        return true;
    });
}

}  // namespace servicepane
