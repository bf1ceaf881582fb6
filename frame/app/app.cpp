#include "app.hpp"

#include <QApplication>
#include <QWidget>

#include "identpane/app_vx7k.hpp"

namespace app {

int start_app()
{
    // QApplication keeps references to these for its whole life.
    static int argc = 1;
    static char name[] = "packwarden";
    static char* argv[] = {name, nullptr};

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("packwarden"));
    QApplication::setOrganizationName(QStringLiteral("Kestrix"));

    QWidget root;
    identpane::AppVX7K window(&root);
    root.show();
    return QApplication::exec();
}

}  // namespace app
