// SPDX-License-Identifier: Apache-2.0
#include "framewell/base_application.hpp"

#include <algorithm>
#include <cmath>

#include <QColor>
#include <QEvent>
#include <QIcon>
#include <QPalette>
#include <QLabel>
#include <QPixmap>
#include <QVariant>
#include <QWidget>

namespace framewell {

namespace {

// Derived windows place their widgets at fixed positions, the lowest ending
// near x 700 and y 390; the root is sized to show all of it with a margin.
constexpr int ROOT_WIDTH = 760;
constexpr int ROOT_HEIGHT = 420;

// `first` with `share` (0 to 1) of `second` mixed in.
QColor mixed(const QColor& first, const QColor& second, double share)
{
    const auto channel = [share](double a, double b) { return a + (b - a) * share; };
    return QColor::fromRgbF(static_cast<float>(channel(first.redF(), second.redF())),
                            static_cast<float>(channel(first.greenF(), second.greenF())),
                            static_cast<float>(channel(first.blueF(), second.blueF())));
}

double luminance(const QColor& colour)
{
    const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// Normal text reads at 4.5:1 and more.
constexpr double READABLE = 4.5;

QString style_sheet_of(const QWidget& root);

// Gives the root window's styles the look of the palette anew whenever the
// system's palette changes (a desktop switched to dark).
class PaletteFollower final : public QObject {
public:
    explicit PaletteFollower(QWidget* root) : QObject(root), root_(root) { root->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == root_ && event->type() == QEvent::ApplicationPaletteChange)
            root_->setStyleSheet(style_sheet_of(*root_));
        return false;
    }

private:
    QWidget* root_;
};

QString style_sheet_of(const QWidget& root)
{
    return style_sheet(root.palette());
}

}  // namespace

double contrast_ratio(const QColor& first, const QColor& second)
{
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor warning_colour(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    // From a deep red towards white until it reads: on a light window the
    // first one does, on a dark one a light red.
    const QColor deep(0xa3, 0x00, 0x1b);
    const QColor light(0xff, 0xd0, 0xd0);
    const bool dark = luminance(window) < 0.2;
    for (int step = 0; step <= 20; ++step) {
        const QColor candidate = dark ? mixed(QColor(0xff, 0x5c, 0x5c), light, step / 20.0) : mixed(deep, Qt::black, step / 20.0);
        if (contrast_ratio(candidate, window) >= READABLE)
            return candidate;
    }
    return palette.color(QPalette::WindowText);
}

QString style_sheet(const QPalette& palette)
{
    const QColor text = palette.color(QPalette::WindowText);
    const QColor button = palette.color(QPalette::Button);
    const QColor button_text = palette.color(QPalette::ButtonText);
    const QColor accent = palette.color(QPalette::Highlight);
    const auto name = [](const QColor& colour) { return colour.name(QColor::HexRgb); };
    return QStringLiteral(R"(
QLabel[appStyle="App.TLabel"] {
    color: %1;
    font-size: 11pt;
}
QLabel[appStyle="App.Warning.TLabel"] {
    color: %2;
    font-size: 11pt;
    font-weight: bold;
}
QPushButton[appStyle="App.TButton"] {
    color: %3;
    font-size: 11pt;
    padding: 3px 12px;
    border: 1px solid %4;
    border-radius: 3px;
    background: %5;
}
QPushButton[appStyle="App.TButton"]:hover { background: %6; }
QPushButton[appStyle="App.TButton"]:pressed { background: %7; }
QPushButton[appStyle="App.TButton"]:focus { border: 2px solid %4; }
QPushButton[appStyle="App.TButton"]:disabled {
    color: %8;
    border-color: %9;
    background: %10;
}
%11
)")
        .arg(name(text), name(warning_colour(palette)), name(button_text), name(accent),
             name(mixed(button, accent, 0.10)), name(mixed(button, accent, 0.22)), name(mixed(button, accent, 0.35)),
             name(mixed(button_text, button, 0.5)), name(mixed(accent, button, 0.6)), name(button),
             // The logo's lettering is dark: on a dark window it gets a light ground.
             luminance(palette.color(QPalette::Window)) < 0.2
                 ? QStringLiteral("QLabel#logo { background: #f4f6f7; border-radius: 4px; }")
                 : QString());
}

void set_style(QWidget& widget, const char* style)
{
    widget.setProperty(STYLE_PROPERTY, QString::fromLatin1(style));
}

BaseApplication::BaseApplication(QWidget* root) : root(root)
{
    root->setWindowTitle(QStringLiteral("Kestrix VX7K Service Tool"));
    root->resize(ROOT_WIDTH, ROOT_HEIGHT);
    root->setWindowIcon(QIcon(QStringLiteral(":/images/kestrix_logo_128x128.png")));
    root->setStyleSheet(style_sheet(root->palette()));
    new PaletteFollower(root);

    // Top left, above the first row of widgets at y 97.
    auto* logo = new QLabel(root);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setPixmap(QPixmap(QStringLiteral(":/images/kestrix_logo_full_300x59.png")));
    logo->adjustSize();
    logo->move(20, 18);
}

BaseApplication::~BaseApplication() = default;

}  // namespace framewell
