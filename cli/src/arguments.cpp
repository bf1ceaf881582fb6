// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include <CLI/CLI.hpp>
#include <QDateTime>

#include "servicebook/history.hpp"
#include "cellgate/procedures.hpp"
#include "frame/config.hpp"
#include "cellgate/ports.hpp"
#include "frame/unicode_process.hpp"
#include "commands.hpp"
#include "help_format.hpp"
#include "output.hpp"
#include "render.hpp"
#include "request.hpp"
#include "suggest.hpp"
#include "tellwire/text.hpp"
#include "tool.hpp"

namespace vx7kcli {

namespace {

// A command line the tool cannot run; reported as "vx7k: <message>".
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where libpq finds a password: on Windows it reads PGPASSWORD in the ANSI
// code page, and the password file as the UTF-8 it is written in.
#ifdef _WIN32
#define PASSWORD_FILES "%APPDATA%\\postgresql\\pgpass.conf\n(saved as UTF-8) or the file PGPASSFILE names"
#else
#define PASSWORD_FILES "~/.pgpass, PGPASSFILE\nor PGPASSWORD"
#endif

// Where the help speaks of the system: Windows has COM ports, Device
// Manager and Ctrl-C, and neither man pages nor POSIX signals.
#ifdef _WIN32
#define STOP_TEXT                                                                      \
    "Ctrl-C stops between two exchanges: the port is released, no partial output\n" \
    "file is left, and the pack's state is told. A second Ctrl-C ends the tool at\n" \
    "once.\n"
#define HISTORY_FILE_TEXT "%APPDATA%\\Kestrix\\packwarden\\history.sqlite (not on a network share)"
#define STOP_STATUS_TEXT                                                         \
    "  130  stopped by Ctrl-C\n"                                                \
    "With several ports, the highest of them. A closed pipe stops no run: the\n" \
    "output is lost, not the pack's work."
constexpr const char* PORT_HELP =
    "serial port to work on (COM3: Device Manager lists them under \"Ports (COM & LPT)\", and so does "
    "'vx7k ports'; or on a serial device server rfc2217://HOST:PORT or socket://HOST:PORT); repeat for "
    "several packs, run in parallel; without it, VX7K_PORT names the port";
constexpr const char* JSON_HELP =
    "print one JSON object per line (their fields: JSON Lines in the project's docs/cli.md)";
constexpr const char* OUTPUT_HELP = "write to FILE (- for standard output); with several ports one file each, "
                                    "the port's name before the extension (log.COM3.bin)";
#else
#define STOP_TEXT                                                                      \
    "Ctrl-C (or SIGTERM) stops between two exchanges: the port is released, no\n"    \
    "partial output file is left, and the pack's state is told. A second Ctrl-C\n"   \
    "ends the tool at once. A hangup (SIGHUP: a closed terminal, a lost SSH\n"       \
    "session) stops the same way, except an update past its erase: that goes on\n"  \
    "to its end and is recorded, since nobody is there to run it again, and its\n"   \
    "exit status is the update's own.\n"
#define HISTORY_FILE_TEXT "history.sqlite in the application data folder"
#define STOP_STATUS_TEXT                                                            \
    "  130  stopped by Ctrl-C (143: by SIGTERM, 129: by SIGHUP, a closed terminal,\n" \
    "       before an update's erase)\n"                                             \
    "With several ports, the highest of them. A closed pipe (SIGPIPE) stops no\n"    \
    "run: the output is lost, not the pack's work."
constexpr const char* PORT_HELP =
    "serial port to work on (COM3, /dev/ttyUSB0, or on a serial device server rfc2217://HOST:PORT or "
    "socket://HOST:PORT); repeat for several packs, run in parallel; without it, VX7K_PORT names the port";
constexpr const char* JSON_HELP = "print one JSON object per line (their fields: JSON OUTPUT in man vx7k)";
constexpr const char* OUTPUT_HELP = "write to FILE (- for standard output); with several ports one file each, "
                                    "the port's name before the extension (log.ttyUSB0.bin)";
#endif

constexpr const char* FOOTER = R"(
Results are written once every port has finished, in the order the ports were
given; progress and --trace lines appear while the ports work. Failures read
"PORT: message" on standard error (with --json, {"ok": false} objects on
standard output). Texts from the pack are shown with their control bytes
escaped (\x1b, \r, ...); raw log bytes go to their file unchanged.

Numbers are taken whole or refused: set-address takes 0 to 4294967295,
strings 1 to 5.

Page file (flash FILE): one page text per line, printable ASCII, LF or CR LF
line ends, the last line ended too (without, the file may be cut short and
is refused, unless its digest is checked). FILE may be - for standard input,
a pipe or a FIFO: it is read and checked whole, and exactly the pages checked
are sent, before the pack is asked anything. Where FILE.sha256 lies beside it
(as sha256sum writes it), or --sha256 HEX is given, the file's SHA-256 must
match, or nothing is sent.

)"
    STOP_TEXT
    R"(
Service history: every command that reaches a pack is recorded, one record
per pack, completed with its outcome. A command that changes the pack begins
its record before the pack is first asked; log and lverb, which only read
it, once it is identified; identify, strings and bootloader write theirs
whole as they end. flash, log, lverb and the maintenance commands identify
the pack first, so that their record names it; strings and bootloader,
which only look, name the port. identify says so when the
pack's last firmware update was interrupted or failed. The history is
)" HISTORY_FILE_TEXT R"(, or the store --history-url
or VX7K_HISTORY_URL names: a SQLite file, or postgresql://user@host/database
for one that several PCs share (its password goes in )" PASSWORD_FILES R"(, never in the URL). Where it cannot be opened or written,
nothing that changes the pack is sent; --no-history works without it, and
without the first identification. --simulate records nothing. No wait for
the store outlasts its deadline (the URL's connect_timeout, 5 s unless set);
an outcome it cannot take then is kept in history-journal.jsonl beside
history.sqlite and written into the store the next time it is opened.

Exit status:
  0    every port succeeded
  1    a pack answered unexpectedly or not at all, refused the update, or its
       download was incomplete or could not be saved; or standard output
       could not be written (the run goes on without it). An update whose
       pages all went in and whose restart was sent has completed: when the
       pack does not answer after it, it says so, without asking for another
  2    usage error, including a page file that cannot be read, holds a bad
       line or holds no page, seems cut short or does not match its digest, a
       number out of range, an -o FILE that cannot be created, and a history
       record that is not there or holds no log
  3    a port could not be opened
  4    the service history could not be opened, read or written
)" STOP_STATUS_TEXT;

std::int64_t number(const std::string& text, std::int64_t lowest, std::int64_t highest, const std::string& what)
{
    try {
        return cellgate::parse_whole_number(text, lowest, highest, what);
    } catch (const std::exception& error) {
        throw UsageError(error.what());
    }
}

// Seconds as a plain decimal: 1, 0.25. Long enough to be useful and short
// enough that a silent pack does not hold a script for a day.
double seconds(const std::string& text, const std::string& what)
{
    constexpr double longest = 3600;
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end || !std::isfinite(value) || value <= 0 ||
        value > longest)
        throw UsageError(what + " must be a number of seconds above 0 and at most 3600, not " +
                         tellwire::escape_for_display(text));
    return value;
}

// --since: a day ("2026-12-19", from its midnight) or a moment
// ("2026-12-19T14:00", seconds optional), local time unless it ends in Z or
// an offset from UTC.
servicebook::HistoryTime since_time(const std::string& text)
{
    const QDateTime when = QDateTime::fromString(QString::fromStdString(text), Qt::ISODate);
    if (!when.isValid())
        throw UsageError("--since takes a date (2026-12-19) or a time (2026-12-19T14:00), not " +
                         tellwire::escape_for_display(text));
    return servicebook::HistoryTime(std::chrono::milliseconds(when.toMSecsSinceEpoch()));
}

// `history` reads the store and no pack.
void check_history_usage(const Request& request, bool no_history)
{
    if (!request.ports.empty() || request.simulate)
        throw UsageError("history reads the service history, not a pack: give it no -p or --simulate");
    if (no_history)
        throw UsageError("history needs the service history: drop --no-history");
    if (request.history_csv && request.json)
        throw UsageError("--csv and --json: choose one");
    if (request.history_log) {
        if (request.output.empty())
            throw UsageError("--log needs -o FILE (- for standard output)");
        if (!request.history_serial.empty() || request.history_csv || request.history_limit || request.history_since)
            throw UsageError("--log writes one stored log: give it no SERIAL, --csv, --limit or --since");
        if (request.raw_stdout() && request.json)
            throw UsageError("--json needs -o FILE: raw bytes would break the JSON stream");
    } else if (!request.output.empty()) {
        throw UsageError("-o goes with --log ID");
    }
}

void check_usage(Request& request)
{
    if (request.simulate && !request.ports.empty())
        throw UsageError("--simulate runs on a simulated pack of its own; give no -p with it");
    if (!request.simulate && request.ports.empty()) {
        const std::optional<std::string> fallback = frame::utf8_environment("VX7K_PORT");
        if (!fallback || fallback->empty())
            throw UsageError("no port given: name one with -p PORT or in VX7K_PORT (see 'vx7k ports'), or use "
                             "--simulate");
        request.ports.push_back(*fallback);
    }
    // One name for one port: COM12 and com12 are the same port on Windows.
    for (std::string& port : request.ports)
        port = cellgate::port_name(port);
    std::set<std::string> seen;
    std::set<std::string> tags;
    for (const std::string& port : request.ports) {
        if (port.empty())
            throw UsageError("-p needs the name of a port, not an empty word (vx7k ports lists them)");
        if (!seen.insert(port).second)
            throw UsageError("port " + port + " given twice");
        if (!tags.insert(port_file_tag(port)).second && request.several() && !request.raw_stdout())
            throw UsageError("ports " + port + " and another one would write the same -o file");
    }
    if (request.raw_stdout() && request.several())
        throw UsageError("several ports need -o FILE: their raw bytes cannot share standard output");
    if (request.raw_stdout() && request.json)
        throw UsageError("--json needs -o FILE: raw bytes would break the JSON stream");
}

// Every name an option of `app` goes by, for suggestions.
std::vector<std::string> option_names(const CLI::App& app)
{
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames())
            names.push_back("--" + name);
        for (const std::string& name : option->get_snames())
            names.push_back("-" + name);
    }
    return names;
}

std::string did_you_mean(const std::string& word, const std::vector<std::string>& candidates)
{
    const std::optional<std::string> best = closest(word, candidates);
    return best ? "; did you mean '" + *best + "'?" : "";
}

// An option the parser did not know, named with the closest of `known`.
[[noreturn]] void unknown_option(const std::string& word, const std::vector<std::string>& known)
{
    const std::string bare = word.substr(0, word.find('='));
    // Any one-letter option lies one edit from every other: no suggestion.
    throw UsageError("unknown option '" + bare + "'" + (bare.size() > 2 ? did_you_mean(bare, known) : ""));
}

// Arguments the parser did not take: a mistyped option or a word too many.
void check_leftovers(const CLI::App& app, const CLI::App* command)
{
    std::vector<std::string> left = app.remaining();
    if (command != nullptr) {
        const std::vector<std::string> more = command->remaining();
        left.insert(left.end(), more.begin(), more.end());
    }
    if (left.empty())
        return;
    const std::string& word = left.front();
    if (word.starts_with("-")) {
        std::vector<std::string> known = option_names(app);
        if (command != nullptr) {
            const std::vector<std::string> own = option_names(*command);
            known.insert(known.end(), own.begin(), own.end());
        }
        unknown_option(word, known);
    }
    throw UsageError("unexpected argument '" + word + "'" + (command ? " for " + command->get_name() : std::string()));
}

bool asks_for_json(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            return false;
        if (arg == "--json")
            return true;
    }
    return false;
}

// What the parser fills: the request, and the words it takes as text to
// check whole once the parse is over (the parser's own conversions clamp,
// or print ranges no person can read).
struct Typed {
    Request request;
    std::string timeout = std::to_string(config::TIMEOUT);
    std::string unit_id;
    std::vector<std::string> strings;
    std::string settle_ms = std::to_string(request.timing.settle.count());
    std::string limit;
    std::string since;
    std::string log_id;
    bool no_history = false;
};

using Commands = std::map<CLI::App*, Command>;

std::unique_ptr<CLI::App> make_app()
{
    auto app = std::make_unique<CLI::App>(
        "Service tool for the VX7K battery pack: runs console procedures on one or more packs.", "vx7k");
    // Set first: every command takes the formatter its parent has when it is added.
    app->formatter(std::make_shared<HelpFormatter>());
    app->footer(FOOTER);
    // Checked here, so that a mistyped command is named with a suggestion.
    app->require_subcommand(0, 1);
    app->allow_extras();
    app->fallthrough();
    app->set_version_flag("-V,--version", std::string("vx7k ") + VX7K_VERSION);
    return app;
}

void add_global_options(CLI::App& app, Typed& typed)
{
    Request& request = typed.request;
    app.add_option("-p,--port", request.ports, PORT_HELP)
        ->type_name("PORT")
        // One port per -p, so that the word after it is the command.
        ->allow_extra_args(false);
    app.add_flag("--json", request.json, JSON_HELP);
    app.add_flag("-q,--quiet", request.quiet, "show no progress");
    // Global, so that it reads the same before and after the command.
    app.add_flag("-v,--verbose", request.verbose,
                 "a line as each step begins; with ports: each port's description, maker, serial number and "
                 "VID:PID where known");
    app.add_flag("--trace", request.trace, "write every command and answer, time-stamped, to standard error");
    app.add_flag("--simulate", request.simulate, "run against a simulated pack started for this run");
    app.add_option("--timeout", typed.timeout,
                   "seconds of silence after which a pack counts as not answering (default 1)")
        ->type_name("SECONDS");
    app.add_flag("--no-history", typed.no_history,
                 "record nothing in the service history, and send nothing for it (no first identification)");
    app.add_option("--history-url", request.history_url,
                   "the service history: postgresql://user@host/database, or a SQLite file; without it "
                   "VX7K_HISTORY_URL, else history.sqlite in the application data folder")
        ->type_name("URL");
}

void add_flash_options(CLI::App& flash, Typed& typed)
{
    Request& request = typed.request;
    flash.add_option("FILE", request.page_source, "the page file, or - for standard input")->required();
    flash.add_flag("--dry-run", request.dry_run, "check the file and the bootloader, then stop");
    flash.add_option("--sha256", request.sha256,
                     "the SHA-256 the file's bytes must have (as sha256sum prints it); else nothing is sent")
        ->type_name("HEX");
    flash.add_option("--settle-ms", typed.settle_ms,
                     "without a total from the pack, the erase is finished once its count stops growing this "
                     "long (default 2000)")
        ->type_name("MS");
}

void add_history_options(CLI::App& history, Typed& typed)
{
    Request& request = typed.request;
    history.add_option("SERIAL", request.history_serial, "only the records of the pack with this serial number");
    history.add_flag("--csv", request.history_csv, "comma-separated values, one header line first");
    history.add_option("--limit", typed.limit, "only the newest N records (0: every one; on a terminal the newest 100 "
                                               "unless it is given)")
        ->type_name("N");
    history.add_option("--since", typed.since, "only the records started at or after DATE (2026-12-19, or "
                                               "2026-12-19T14:00; local time)")
        ->type_name("DATE");
    history.add_option("--log", typed.log_id, "the record whose downloaded log to write, byte for byte")
        ->type_name("ID");
    history.add_option("-o,--output", request.output, "with --log: write to FILE (- for standard output)")
        ->type_name("FILE");
}

// A command's own options and arguments; most have none.
void add_own_options(CLI::App& sub, const Command& command, Typed& typed)
{
    if (command == Command{OwnCommand::History})
        return add_history_options(sub, typed);
    const cellgate::Operation* operation = std::get_if<cellgate::Operation>(&command);
    if (operation == nullptr)
        return;
    switch (*operation) {
    case cellgate::Operation::SetAddress:
        sub.add_option("N", typed.unit_id, "the new unit address, 0 to 4294967295")->required();
        return;
    case cellgate::Operation::Strings:
        sub.add_option("N", typed.strings, "string numbers, 1 to 5");
        return;
    case cellgate::Operation::FirmwareUpdate:
        return add_flash_options(sub, typed);
    case cellgate::Operation::Log:
    case cellgate::Operation::Lverb:
        sub.add_option("-o,--output", typed.request.output, OUTPUT_HELP)->type_name("FILE");
        return;
    default: return;
    }
}

Commands add_commands(CLI::App& app, Typed& typed)
{
    Commands added;
    for (const CommandInfo& info : commands()) {
        CLI::App* sub = app.add_subcommand(std::string(info.name), std::string(info.help));
        sub->allow_extras();
        added[sub] = info.command;
        add_own_options(*sub, info.command, typed);
    }
    app.add_subcommand("help", "show the help of COMMAND: vx7k help flash")->allow_extras();
    return added;
}

// "vx7k help COMMAND", as git and apt read it: the exit status, once told.
int run_help(int argc, char** argv, const CLI::App& app, const Commands& commands, bool json)
{
    const std::string wanted = argc >= 3 ? argv[2] : "help";
    if (wanted == "help" || wanted.starts_with("-")) {
        std::cout << app.help();
        return EXIT_OK;
    }
    std::vector<std::string> names;
    for (const auto& [sub, command] : commands) {
        if (sub->get_name() == wanted) {
            std::cout << sub->help("vx7k");
            return EXIT_OK;
        }
        names.push_back(sub->get_name());
    }
    report_usage_error(json, "help", "unknown command '" + wanted + "'" + did_you_mean(wanted, names));
    return EXIT_USAGE;
}

// What was typed first tells, when no command was: an option no command
// has, or a word that is no command.
[[noreturn]] void no_command(const CLI::App& app, const Commands& commands)
{
    std::vector<std::string> names;
    for (const auto& [sub, command] : commands)
        names.push_back(sub->get_name());
    const std::vector<std::string> left = app.remaining();
    if (left.empty())
        throw UsageError("no command given: name one, e.g. 'vx7k -p PORT identify'");
    if (left.front().starts_with("-")) {
        std::vector<std::string> known = option_names(app);
        for (const auto& [sub, command] : commands) {
            const std::vector<std::string> own = option_names(*sub);
            known.insert(known.end(), own.begin(), own.end());
        }
        unknown_option(left.front(), known);
    }
    throw UsageError("unknown command '" + left.front() + "'" + did_you_mean(left.front(), names));
}

// The numbers and times typed as text, each checked whole.
void check_values(Typed& typed)
{
    Request& request = typed.request;
    request.timeout = seconds(typed.timeout, "--timeout");
    if (request.command == Command{cellgate::Operation::SetAddress})
        request.unit_id = number(typed.unit_id, 0, cellgate::MAX_UNIT_ID, "the unit address");
    for (const std::string& string : typed.strings)
        request.strings.push_back(static_cast<int>(number(string, 1, 5, "a string number")));
    if (request.command == Command{cellgate::Operation::Strings} && request.strings.empty())
        request.strings = {1, 2, 3, 4, 5};
    request.timing.settle = std::chrono::milliseconds(number(typed.settle_ms, 1, 600000, "--settle-ms"));
    if (!typed.limit.empty())
        request.history_limit = number(typed.limit, 0, std::numeric_limits<std::int64_t>::max(), "--limit");
    if (!typed.since.empty())
        request.history_since = since_time(typed.since);
    if (!typed.log_id.empty())
        request.history_log = number(typed.log_id, 1, std::numeric_limits<std::int64_t>::max(), "a record number");
}

// The store to record in, refused as the history itself would refuse it
// before anything runs: a password in it, above all, is not let by.
void check_history_location(Request& request, bool no_history)
{
    if (request.history_url.empty()) {
        if (const std::optional<std::string> url = frame::utf8_environment("VX7K_HISTORY_URL"))
            request.history_url = *url;
    } else if (no_history) {
        throw UsageError("--no-history and --history-url: choose one");
    }
    if (!no_history && !request.history_url.empty()) {
        if (const std::optional<std::string> refused = servicebook::location_refused(request.history_url))
            throw UsageError("service history " + servicebook::without_password(request.history_url) + ": " + *refused);
    }
    request.record = !no_history && !request.simulate;
}

// The parsed command line made a request, every value checked.
void complete_request(const CLI::App& app, const Commands& commands, Typed& typed)
{
    Request& request = typed.request;
    CLI::App* chosen = nullptr;
    for (const auto& [sub, command] : commands) {
        if (sub->parsed()) {
            chosen = sub;
            request.command = command;
            request.name = sub->get_name();
        }
    }
    if (chosen == nullptr)
        no_command(app, commands);
    check_leftovers(app, chosen);
    check_values(typed);
    check_history_location(request, typed.no_history);
    if (request.command == Command{OwnCommand::History})
        check_history_usage(request, typed.no_history);
    else if (request.command != Command{OwnCommand::Ports})
        check_usage(request);
}

}  // namespace

std::variant<Request, int> parse_arguments(int argc, char** argv)
{
    const std::unique_ptr<CLI::App> app = make_app();
    Typed typed;
    add_global_options(*app, typed);
    const Commands commands = add_commands(*app, typed);

    const bool json = asks_for_json(argc, argv);
    if (argc >= 2 && std::string_view(argv[1]) == "help")
        return run_help(argc, argv, *app, commands, json);
    try {
        app->parse(argc, argv);
    } catch (const CLI::CallForHelp& error) {
        return app->exit(error);
    } catch (const CLI::CallForAllHelp& error) {
        return app->exit(error);
    } catch (const CLI::CallForVersion& error) {
        return app->exit(error);
    } catch (const CLI::ParseError& error) {
        std::string typed_name;  // the command as typed, for the error line
        for (const auto& [sub, command] : commands) {
            if (sub->parsed())
                typed_name = sub->get_name();
        }
        report_usage_error(json, typed_name, error.what());
        return EXIT_USAGE;
    }
    if (app->got_subcommand("help")) {
        std::cout << app->help();
        return EXIT_OK;
    }
    try {
        complete_request(*app, commands, typed);
    } catch (const UsageError& error) {
        report_usage_error(json, typed.request.name, error.what());
        return EXIT_USAGE;
    }
    return std::move(typed.request);
}

std::optional<int> read_page_source(Request& request)
{
    if (request.command != Command{cellgate::Operation::FirmwareUpdate})
        return std::nullopt;
    try {
        std::vector<cellgate::ExpectedDigest> digests;
        if (!request.sha256.empty())
            digests.push_back({.sha256 = request.sha256, .from = "--sha256"});
        request.image = cellgate::PageImage::read(request.page_source, digests);
    } catch (const cellgate::PageFileError& error) {
        report_usage_error(request.json, request.name, error.what(), false);
        return EXIT_USAGE;
    }
    return std::nullopt;
}

}  // namespace vx7kcli
