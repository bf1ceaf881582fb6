// SPDX-License-Identifier: Apache-2.0
#include "widget_events.hpp"

#include <utility>

#include <QCloseEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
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

// The one local file that `event` carries, empty for anything else.
QString dropped_file(const QDropEvent& event)
{
    const QList<QUrl> urls = event.mimeData() ? event.mimeData()->urls() : QList<QUrl>();
    return urls.size() == 1 && urls.front().isLocalFile() ? urls.front().toLocalFile() : QString();
}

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

void on_file_drop(QWidget* widget, QObject* owner, std::function<bool()> accepts,
                  std::function<void(const QString& path)> dropped)
{
    widget->setAcceptDrops(true);
    new Filter(widget, owner, QEvent::DragEnter, [accepts](QEvent* event) {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        if (!dropped_file(*enter).isEmpty() && accepts())
            enter->acceptProposedAction();
        else
            enter->ignore();
        return true;
    });
    new Filter(widget, owner, QEvent::Drop,
               [event_owner = owner, accepts = std::move(accepts), dropped = std::move(dropped)](QEvent* event) {
                   auto* drop = static_cast<QDropEvent*>(event);
                   const QString path = dropped_file(*drop);
                   if (path.isEmpty() || !accepts()) {
                       drop->ignore();
                       return true;
                   }
                   drop->acceptProposedAction();
                   // Once the drag is over, as after a click.
                   QMetaObject::invokeMethod(
                       event_owner, [dropped, path] { dropped(path); }, Qt::QueuedConnection);
                   return true;
               });
}

}  // namespace servicepane
