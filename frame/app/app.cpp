// SPDX-License-Identifier: Apache-2.0
#include "app.hpp"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QWidget>

#include "command_line.hpp"
#include "frame/qt_runtime.hpp"
#include "servicepane/service_window.hpp"

namespace app {

namespace {

// QApplication keeps references to its argument count and vector for its
// whole life.
struct Arguments {
    explicit Arguments(std::vector<std::string> given) : texts(std::move(given))
    {
        for (std::string& text : texts)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
        count = static_cast<int>(texts.size());
    }
    std::vector<std::string> texts;
    std::vector<char*> pointers;
    int count = 0;
};

// True where a window could not open: on a Unix desktop-less machine with no
// other platform asked for, Qt would abort with a long message instead.
// Spelt as Qt does: the systems whose Qt draws through X11 or Wayland.
bool no_display()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    auto empty = [](const char* name) {
        const char* value = std::getenv(name);
        return value == nullptr || *value == '\0';
    };
    const std::string platform = empty("QT_QPA_PLATFORM") ? "" : std::getenv("QT_QPA_PLATFORM");
    const bool needs_display = platform.empty() || platform.starts_with("xcb") || platform.starts_with("wayland");
    return needs_display && empty("DISPLAY") && empty("WAYLAND_DISPLAY");
#else
    return false;
#endif
}

void name_the_application()
{
    QCoreApplication::setApplicationName(QStringLiteral("packwarden"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrix"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PACKWARDEN_VERSION));
}

}  // namespace

int start_app()
{
    frame::prepare_qt_runtime();
    static Arguments arguments(program_arguments());
    name_the_application();
    if (asks_for_text_only(arguments.texts)) {
        // No display is needed to print the help or the version.
        QCoreApplication text_only(arguments.count, arguments.pointers.data());
        read_command_line(arguments.texts);
    }

    if (no_display()) {
        std::cerr << "packwarden: no display (DISPLAY and WAYLAND_DISPLAY are empty): start it in a desktop "
                     "session, or use vx7k on the command line\n";
        return 1;
    }
    QApplication application(arguments.count, arguments.pointers.data());
    std::vector<std::string> kept;
    for (const QString& argument : QCoreApplication::arguments())
        kept.push_back(argument.toStdString());
    const CommandLine command_line = read_command_line(kept);

    QWidget root;
    servicepane::ServiceWindow window(&root, {.port = command_line.port},
                                      {.url = command_line.history_url, .off = command_line.no_history});
    root.show();
    return QApplication::exec();
}

}  // namespace app
