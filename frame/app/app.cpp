#include "app.hpp"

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
