// SPDX-License-Identifier: Apache-2.0
// identpane on its own: one identification window on a root window of its own.
#include <QApplication>
#include <QWidget>

#include "frame/qt_runtime.hpp"
#include "identpane/app_vx7k.hpp"

int main(int argc, char** argv)
{
    frame::prepare_qt_runtime();
    QApplication application(argc, argv);
    QWidget root;
    identpane::AppVX7K window(&root);
    root.show();
    // Returns as soon as the window is closed; a worker still waiting on a
    // silent pack is left to the end of the process.
    return QApplication::exec();
}
