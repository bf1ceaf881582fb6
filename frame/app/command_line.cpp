// SPDX-License-Identifier: Apache-2.0
#include "command_line.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include "cellgate/ports.hpp"
#include "frame/unicode_process.hpp"
#include "servicepane/history_location.hpp"

namespace app {

std::vector<std::string> program_arguments()
{
#ifdef _WIN32
    // __argv is in the ANSI code page; these are read from the wide command line.
    return frame::utf8_arguments(__argc, __argv);
#else
    // Linux: the arguments as the process was started, each ended by a NUL.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    while (start < all.size()) {
        const std::string::size_type end = all.find('\0', start);
        arguments.push_back(all.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (arguments.empty())
        arguments.emplace_back("packwarden");
    return arguments;
#endif
}

bool asks_for_text_only(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help" || argument == "-?" || argument == "--help-all" ||
            argument == "-v" || argument == "--version")
            return true;
    }
    return false;
}

CommandLine read_command_line(const std::vector<std::string>& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Service tool for VX7K battery packs: identifies the pack on a serial port, changes its unit address, "
        "updates its firmware, downloads its logs, reads its string states and runs its maintenance commands."));
    parser.addHelpOption();
    parser.addVersionOption();
#ifdef _WIN32
    const QString port_help = QStringLiteral("Open with serial port <name> chosen (COM3: Device Manager lists the "
                                             "ports under \"Ports (COM & LPT)\"; or a port on a serial device "
                                             "server: rfc2217://HOST:PORT or socket://HOST:PORT); listed even where "
                                             "the system does not list it.");
#else
    const QString port_help = QStringLiteral("Open with serial port <name> chosen (COM3, /dev/ttyUSB0, a link "
                                             "such as /dev/serial/by-id/..., or a port on a serial device server: "
                                             "rfc2217://HOST:PORT or socket://HOST:PORT); listed even where the "
                                             "system does not list it.");
#endif
    const QCommandLineOption port(QStringLiteral("port"), port_help, QStringLiteral("name"));
    parser.addOption(port);
    const QCommandLineOption history_url(
        QStringLiteral("history-url"),
        QStringLiteral("Keep the service history in <url> for this run (postgresql://user@host/database, or a SQLite "
                       "file), over the History tab's setting. Its password belongs in the PostgreSQL password file."),
        QStringLiteral("url"));
    parser.addOption(history_url);
    const QCommandLineOption no_history(QStringLiteral("no-history"),
                                        QStringLiteral("Record nothing in the service history in this run."));
    parser.addOption(no_history);
    QStringList list;
    for (const std::string& argument : arguments)
        list << QString::fromStdString(argument);  // UTF-8, from program_arguments or Qt's own
    parser.process(list);  // ends the program for --help, --version and a bad argument
    CommandLine command_line{cellgate::port_name(parser.value(port).toStdString()),
                             parser.value(history_url).toStdString(),
                             parser.isSet(no_history)};
    // A password on the command line is in view of every process list.
    if (const std::optional<std::string> refused = servicepane::refused_history_location(command_line.history_url)) {
        std::fprintf(stderr, "packwarden: --history-url: %s\n", refused->c_str());
        std::exit(EXIT_FAILURE);
    }
    return command_line;
}

}  // namespace app
