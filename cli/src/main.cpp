// SPDX-License-Identifier: Apache-2.0
#include <QCoreApplication>

#include "frame/qt_runtime.hpp"
#include "tool.hpp"

int main(int argc, char** argv)
{
    frame::prepare_qt_runtime();
    // Serial ports need Qt's application object (cellgate/serial_port.hpp);
    // no event loop runs.
    QCoreApplication application(argc, argv);
    // The window's names, so that both find one service history in one
    // application data folder.
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrix"));
    QCoreApplication::setApplicationName(QStringLiteral("packwarden"));
    return vx7kcli::run_tool(argc, argv);
}
