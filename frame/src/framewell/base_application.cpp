#include "framewell/base_application.hpp"

#include <QIcon>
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

const char* const STYLE_SHEET = R"(
QLabel[appStyle="App.TLabel"] {
    color: #16313b;
    font-size: 11pt;
}
QPushButton[appStyle="App.TButton"] {
    color: #0c3a48;
    font-size: 11pt;
    padding: 3px 12px;
    border: 1px solid #0f6e84;
    border-radius: 3px;
    background: #e6f1f4;
}
QPushButton[appStyle="App.TButton"]:hover { background: #d2e7ed; }
QPushButton[appStyle="App.TButton"]:pressed { background: #b7d8e2; }
QPushButton[appStyle="App.TButton"]:disabled {
    color: #8a9aa1;
    border-color: #b8c5ca;
    background: #f1f4f5;
}
)";

}  // namespace

void set_style(QWidget& widget, const char* style)
{
    widget.setProperty(STYLE_PROPERTY, QString::fromLatin1(style));
}

BaseApplication::BaseApplication(QWidget* root) : root(root)
{
    root->setWindowTitle(QStringLiteral("Kestrix VX7K Service Tool"));
    root->resize(ROOT_WIDTH, ROOT_HEIGHT);
    root->setWindowIcon(QIcon(QStringLiteral(":/images/kestrix_logo_128x128.png")));
    root->setStyleSheet(QString::fromLatin1(STYLE_SHEET));

    // Top left, above the first row of widgets at y 97.
    auto* logo = new QLabel(root);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setPixmap(QPixmap(QStringLiteral(":/images/kestrix_logo_full_300x59.png")));
    logo->adjustSize();
    logo->move(20, 18);
}

BaseApplication::~BaseApplication() = default;

}  // namespace framewell
