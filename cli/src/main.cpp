// SPDX-License-Identifier: Apache-2.0
#include <string>
#include <vector>

#include <QCoreApplication>

#include "frame/qt_runtime.hpp"
#include "frame/unicode_process.hpp"
#include "tool.hpp"

int main(int argc, char** argv)
{
    frame::prepare_qt_runtime();
    // UTF-8 in and out: the arguments read as Unicode, and a console that
    // shows the UTF-8 written to it.
    std::vector<std::string> arguments = frame::utf8_arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const frame::Utf8Console console;
    // Serial ports need Qt's application object (cellgate/serial_port.hpp);
    // no event loop runs.
    QCoreApplication application(argc, argv);
    // The window's names, so that both find one service history in one
    // application data folder.
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrix"));
    QCoreApplication::setApplicationName(QStringLiteral("packwarden"));
    return vx7kcli::run_tool(static_cast<int>(arguments.size()), pointers.data());
}
