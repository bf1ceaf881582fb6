// SPDX-License-Identifier: Apache-2.0
#include "tabs_with_corner_room.hpp"

#include <algorithm>

#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

namespace servicepane {

namespace {

class CornerRoomBar final : public QTabBar {
public:
    explicit CornerRoomBar(QTabWidget& tabs) : QTabBar(&tabs), tabs_(tabs) {}

protected:
    QSize tabSizeHint(int index) const override
    {
        QSize size = QTabBar::tabSizeHint(index);
        const QWidget* corner = tabs_.cornerWidget(Qt::TopRightCorner);
        if (!corner || shape() != QTabBar::RoundedNorth)
            return size;
        // The tab widget takes the bar's base line off the corner's height.
        const int base = style()->pixelMetric(QStyle::PM_TabBarBaseHeight, nullptr, this);
        size.setHeight(std::max(size.height(), corner->sizeHint().height() + base));
        return size;
    }

private:
    QTabWidget& tabs_;
};

class CornerRoomTabs final : public QTabWidget {
public:
    explicit CornerRoomTabs(QWidget* parent) : QTabWidget(parent) { setTabBar(new CornerRoomBar(*this)); }
};

}  // namespace

QTabWidget* tabs_with_corner_room(QWidget* parent)
{
    return new CornerRoomTabs(parent);
}

}  // namespace servicepane
