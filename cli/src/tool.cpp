#include "tool.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>
#include <QThread>
#include <nlohmann/json.hpp>

#include "cellgate/battery_vx_interface.hpp"
#include "cellgate/serial_port.hpp"
#include "console.hpp"
#include "firmware_update.hpp"
#include "frame/battery_data.hpp"
#include "frame/config.hpp"
#include "frame/interface_selection.hpp"
#include "page_file.hpp"
#include "tellwire/commands.hpp"
#include "tellwire/errors.hpp"
#include "tellwire/transport.hpp"
#include "tracing_port.hpp"

#ifdef VX7K_HAVE_SIMULATOR
#include "vx7ksim/simulator.hpp"
#endif

namespace vx7kcli {

namespace {

using Json = nlohmann::ordered_json;

enum class Command {
    Ports,
    Identify,
    SetAddress,
    Strings,
    Bootloader,
    Flash,
    Log,
    Lverb,
    ActToFlash,
    Reset,
    InitSoc,
    InitCounter,
};

// Everything the port threads need, fixed before the first one starts.
struct Request {
    Command command = Command::Identify;
    std::string name;  // the subcommand as typed
    bool json = false;
    bool trace = false;
    std::int64_t unit_id = 0;
    std::vector<int> strings;
    std::filesystem::path page_file;
    std::size_t pages = 0;
    bool dry_run = false;
    EraseTiming timing;
    std::string output;  // -o, empty: standard output
    bool several = false;
};

// What one port's thread leaves for the main thread to report.
struct Outcome {
    int status = EXIT_OK;
    std::string error;
    Json fields = Json::object();     // the result's own fields, for --json
    std::vector<std::string> lines;   // the same for people
    std::string raw;                  // log bytes bound for standard output
};

void field(Outcome& outcome, const std::string& key, const Json& value)
{
    outcome.fields[key] = value;
    outcome.lines.push_back(key + ": " + (value.is_string() ? value.get<std::string>() : value.dump()));
}

std::string dump(const Json& json)
{
    // Pack texts are ASCII and error texts should be UTF-8; a stray byte
    // must not cost the whole result line.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// An output file named on the command line that cannot be created.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A name for a port that can stand in a file name: COM3, ttyUSB0, 5 (for /dev/pts/5).
std::string port_file_tag(const std::string& port)
{
    std::string base = port;
    const std::size_t cut = base.find_last_of("/\\");
    if (cut != std::string::npos)
        base.erase(0, cut + 1);
    for (char& c : base) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.';
        if (!plain)
            c = '_';
    }
    return base.empty() ? "port" : base;
}

// FILE, or with several ports FILE with the port's tag before its extension:
// log.bin for /dev/ttyUSB0 becomes log.ttyUSB0.bin.
std::filesystem::path output_path(const Request& request, const std::string& port)
{
    std::filesystem::path path(request.output);
    if (!request.several)
        return path;
    std::filesystem::path tagged = path.parent_path() / path.stem();
    tagged += "." + port_file_tag(port);
    tagged += path.extension();
    return tagged;
}

std::string bar_text(const std::string& port, const std::string& phase, std::size_t done, std::size_t total)
{
    constexpr std::size_t WIDTH = 20;
    const std::size_t filled = total == 0 ? WIDTH : std::min(WIDTH, done * WIDTH / total);
    return port + " " + phase + " [" + std::string(filled, '#') + std::string(WIDTH - filled, '.') +
           "] " + std::to_string(done) + "/" + std::to_string(total);
}

class Progress {
public:
    Progress(const Request& request, const std::string& port, std::size_t slot, Console& console)
        : request_(request), port_(port), slot_(slot), console_(console)
    {
    }

    void report(const std::string& phase, std::size_t done, std::optional<std::size_t> total) const
    {
        if (request_.json) {
            Json event;
            event["port"] = port_;
            event["event"] = "progress";
            event["phase"] = phase;
            event["done"] = done;
            event["total"] = total ? Json(*total) : Json(nullptr);
            console_.out_line(dump(event));
        } else if (total) {
            console_.progress(slot_, bar_text(port_, phase, done, *total));
        } else {
            console_.progress(slot_, port_ + " " + phase + " " + std::to_string(done) + " sectors");
        }
    }

private:
    const Request& request_;
    const std::string& port_;
    std::size_t slot_;
    Console& console_;
};

// The output file of a download, written as `path`.part and renamed to
// `path` only once all of it is on disk, so that no half-written file ever
// stands under the name. Opened before the download, so that an output that
// cannot be written is known before the pack is asked for anything; a part
// file not committed is removed.
class PartFile {
public:
    explicit PartFile(std::filesystem::path path) : path_(std::move(path)), part_(path_)
    {
        part_ += ".part";
        out_.open(part_, std::ios::binary | std::ios::trunc);
        if (!out_)
            throw OutputError(part_.string() + ": cannot be written");
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    ~PartFile()
    {
        if (committed_)
            return;
        out_.close();
        std::error_code ignored;
        std::filesystem::remove(part_, ignored);
    }

    void commit(const std::string& bytes)
    {
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out_.close();
        if (!out_)
            throw std::runtime_error(part_.string() + ": write failed");
        std::error_code error;
        std::filesystem::rename(part_, path_, error);
        if (error)
            throw std::runtime_error(path_.string() + ": " + error.message());
        committed_ = true;
    }

private:
    std::filesystem::path path_;
    std::filesystem::path part_;
    std::ofstream out_;
    bool committed_ = false;
};

void run_download(cellgate::BatteryVxInterface& link, const Request& request, const std::string& port,
                  const Progress& progress, Outcome& outcome)
{
    std::optional<PartFile> file;
    const std::filesystem::path path = request.output.empty() ? std::filesystem::path() : output_path(request, port);
    if (!request.output.empty())
        file.emplace(path);
    std::string bytes;
    if (request.command == Command::Log) {
        bytes = link.download_log([&progress](int record) {
            progress.report("log", static_cast<std::size_t>(record) + 1, 32);
        });
    } else {
        bytes = link.download_lverb();
    }
    if (!file) {
        outcome.raw = std::move(bytes);
        return;
    }
    file->commit(bytes);
    field(outcome, "file", path.string());
    field(outcome, "bytes", bytes.size());
}

void run_command(cellgate::BatteryVxInterface& link, const Request& request, const std::string& port,
                 const Progress& progress, Outcome& outcome)
{
    switch (request.command) {
    case Command::Ports:
        break;
    case Command::Identify: {
        link.identify_battery();
        const data::BatteryRecord record = link.battery.snapshot();
        field(outcome, "unit_id", record.unit_id);
        field(outcome, "hardware_version", record.hardware_version);
        field(outcome, "firmware_version", record.firmware_version);
        field(outcome, "firmware_version_short", record.firmware_version_short);
        field(outcome, "serial_number", record.serial_number);
        field(outcome, "bms_version", record.bms_version);
        field(outcome, "capacity", record.capacity);
        break;
    }
    case Command::SetAddress:
        if (!link.write_mdb_address(request.unit_id))
            throw tellwire::Error("write_mdb_address - no match found");
        field(outcome, "unit_id", request.unit_id);
        break;
    case Command::Strings: {
        Json states = Json::object();
        for (const int string : request.strings) {
            const std::string state = link.string_state(string);
            states[std::to_string(string)] = state;
            outcome.lines.push_back("string " + std::to_string(string) + ": " + state);
        }
        outcome.fields["strings"] = states;
        break;
    }
    case Command::Bootloader: {
        const std::int64_t version = link.bootloader_version();
        field(outcome, "bootloader_version", version);
        field(outcome, "expected", version == cellgate::EXPECTED_BOOTLOADER);
        break;
    }
    case Command::Flash: {
        FlashProgress events;
        events.erase = [&progress](std::int64_t erased) {
            progress.report("erase", static_cast<std::size_t>(std::max<std::int64_t>(erased, 0)), std::nullopt);
        };
        events.write = [&progress](std::size_t sent, std::size_t pages) { progress.report("write", sent, pages); };
        const FlashResult result =
            update_firmware(link, request.page_file, request.pages, request.dry_run, request.timing, events);
        field(outcome, "pages", result.pages);
        field(outcome, "bootloader_version", result.bootloader_version);
        field(outcome, "dry_run", request.dry_run);
        if (result.written)
            field(outcome, "erased_sectors", result.erased_sectors);
        break;
    }
    case Command::Log:
    case Command::Lverb:
        run_download(link, request, port, progress, outcome);
        break;
    case Command::ActToFlash:
        tellwire::act_to_flash(*link.ser);
        break;
    case Command::Reset:
        tellwire::bms_reset(*link.ser);
        break;
    case Command::InitSoc:
        tellwire::init_soc(*link.ser);
        break;
    case Command::InitCounter:
        tellwire::init_counter(*link.ser);
        break;
    }
}

// One port's whole run, on its own thread: opening, the command and
// closing. Catches everything, so nothing escapes the thread.
Outcome run_port(const Request& request, const std::string& port, std::size_t slot, Console& console)
{
    Outcome outcome;
    data::BatteryData battery;
    cellgate::PortOpener opener;
    if (request.trace) {
        opener = [&console](const std::string& tty) -> std::unique_ptr<tellwire::Port> {
            return std::make_unique<TracingPort>(cellgate::init_serial(tty), tty, console);
        };
    }
    cellgate::BatteryVxInterface link(battery, opener);
    link.set_interface(port);
    try {
        link.open_interface();
    } catch (const std::exception& error) {
        outcome.status = EXIT_PORT;
        outcome.error = error.what();
        return outcome;
    }
    const Progress progress(request, port, slot, console);
    try {
        run_command(link, request, port, progress, outcome);
    } catch (const PageFileError& error) {
        outcome.status = EXIT_USAGE;
        outcome.error = error.what();
    } catch (const OutputError& error) {
        outcome.status = EXIT_USAGE;
        outcome.error = error.what();
    } catch (const std::exception& error) {
        outcome.status = EXIT_PACK;
        outcome.error = error.what();
    }
    try {
        link.ser->close();
    } catch (const std::exception&) {
        // The line is gone already; the command's own outcome stands.
    }
    return outcome;
}

void report(const Request& request, const std::string& port, const Outcome& outcome, Console& console)
{
    if (request.json) {
        Json line;
        line["port"] = port;
        line["ok"] = outcome.status == EXIT_OK;
        line["command"] = request.name;
        if (outcome.status == EXIT_OK)
            line.update(outcome.fields);
        else
            line["error"] = outcome.error;
        console.out_line(dump(line));
        return;
    }
    if (outcome.status != EXIT_OK) {
        // A port's own errors may name it already.
        const bool named = outcome.error.rfind(port + ": ", 0) == 0;
        console.err_line(named ? outcome.error : port + ": " + outcome.error);
        return;
    }
    if (!outcome.raw.empty())
        console.out_raw(outcome.raw);
    for (const std::string& line : outcome.lines)
        console.out_line(request.several ? port + ": " + line : line);
    if (outcome.lines.empty() && outcome.raw.empty() && request.command != Command::Log &&
        request.command != Command::Lverb)
        console.out_line(request.several ? port + ": ok" : "ok");
}

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void check_usage(Request& request, const std::vector<std::string>& ports, bool simulate)
{
    if (simulate && !ports.empty())
        throw UsageError("--simulate runs on a simulated pack of its own; give no -p with it");
    if (!simulate && ports.empty())
        throw UsageError("no port given: name one with -p PORT (see 'vx7k ports'), or use --simulate");
    std::set<std::string> seen;
    std::set<std::string> tags;
    for (const std::string& port : ports) {
        if (!seen.insert(port).second)
            throw UsageError("port " + port + " given twice");
        if (!tags.insert(port_file_tag(port)).second && request.several && !request.output.empty())
            throw UsageError("ports " + port + " and another one would write the same -o file");
    }
    const bool download = request.command == Command::Log || request.command == Command::Lverb;
    if (download && request.output.empty() && request.several)
        throw UsageError("several ports need -o FILE: their raw bytes cannot share standard output");
    if (download && request.output.empty() && request.json)
        throw UsageError("--json needs -o FILE: raw bytes would break the JSON stream");
    if (request.command == Command::Flash) {
        request.pages = check_page_file(request.page_file);
        if (request.pages == 0)
            throw UsageError(request.page_file.string() + ": no pages: nothing to write");
    }
}

constexpr const char* FOOTER = R"(
Results are written once every port has finished, in the order the ports were
given; progress and --trace lines appear while the ports work. Failures read
"PORT: message" on standard error (with --json, {"ok": false} objects on
standard output).

Exit status:
  0  every port succeeded
  1  a pack answered unexpectedly or not at all, refused the update, or its
     download could not be saved
  2  usage error, including a page file that cannot be read, holds a bad
     line or holds no page, and an -o FILE that cannot be created
  3  a port could not be opened
With several ports, the highest of them.)";

}  // namespace

int run_tool(int argc, char** argv)
{
    CLI::App app{"Service tool for the VX7K battery pack: runs console procedures on one or more packs.", "vx7k"};
    app.footer(FOOTER);
    app.require_subcommand(1);
    app.fallthrough();
    app.set_version_flag("--version", std::string(VX7K_VERSION));

    Request request;
    std::vector<std::string> ports;
    bool simulate = false;
    double timeout = config::TIMEOUT;
    app.add_option("-p,--port", ports, "serial port to work on (COM3, /dev/ttyUSB0); repeat for several packs, run in parallel")
        ->type_name("PORT");
    app.add_flag("--json", request.json, "print one JSON object per line");
    app.add_flag("--trace", request.trace, "write every command and answer, time-stamped, to standard error");
    app.add_flag("--simulate", simulate, "run against a simulated pack started for this run");
    app.add_option("--timeout", timeout, "seconds of silence after which a pack counts as not answering")
        ->capture_default_str()
        ->check(CLI::PositiveNumber)
        ->type_name("SECONDS");

    std::map<CLI::App*, Command> commands;
    auto add = [&](const char* name, const char* help, Command command) {
        CLI::App* sub = app.add_subcommand(name, help);
        commands[sub] = command;
        return sub;
    };
    add("ports", "list the serial ports (simulated ones included), one per line", Command::Ports);
    add("identify", "read the unit id, firmware, serial numbers", Command::Identify);
    add("set-address", "store a new MDB unit address; the pack restarts", Command::SetAddress)
        ->add_option("N", request.unit_id, "the new unit address")
        ->required()
        ->check(CLI::NonNegativeNumber);
    add("strings", "the string states (default 1 to 5)", Command::Strings)
        ->add_option("N", request.strings, "string numbers, 1 to 5")
        ->check(CLI::Range(1, 5));
    add("bootloader", "the bootloader version, and whether it is the expected 201", Command::Bootloader);
    CLI::App* flash = add("flash", "whole firmware update from a page file (one page text per line)", Command::Flash);
    flash->add_option("FILE", request.page_file, "the page file")->required();
    flash->add_flag("--dry-run", request.dry_run, "check the file and the bootloader, then stop");
    int settle_ms = static_cast<int>(request.timing.settle.count());
    flash->add_option("--settle-ms", settle_ms, "the erase is finished once its count stops growing this long")
        ->capture_default_str()
        ->check(CLI::PositiveNumber)
        ->type_name("MS");
    for (auto [name, help, command] : {std::tuple{"log", "the 32 log records, raw bytes", Command::Log},
                                       std::tuple{"lverb", "the verbose log line, raw bytes", Command::Lverb}}) {
        add(name, help, command)
            ->add_option("-o,--output", request.output,
                         "write to FILE instead of standard output; with several ports one file each, "
                         "the port's name before the extension (log.ttyUSB0.bin)")
            ->type_name("FILE");
    }
    add("act-to-flash", "have the pack copy its ACT values to flash", Command::ActToFlash);
    add("reset", "restart the pack's BMS", Command::Reset);
    add("init-soc", "re-initialise the state of charge", Command::InitSoc);
    add("init-counter", "re-initialise the counters", Command::InitCounter);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? EXIT_OK : EXIT_USAGE;
    }
    for (const auto& [sub, command] : commands) {
        if (sub->parsed()) {
            request.command = command;
            request.name = sub->get_name();
        }
    }
    request.timing.settle = std::chrono::milliseconds(settle_ms);
    if (request.command == Command::Strings && request.strings.empty())
        request.strings = {1, 2, 3, 4, 5};
    request.several = ports.size() > 1;

    if (request.command == Command::Ports) {
        Console console(false, 0);
        for (const std::string& port : data::available_ports()) {
            if (request.json) {
                Json line;
                line["port"] = port;
                console.out_line(dump(line));
            } else {
                console.out_line(port);
            }
        }
        return EXIT_OK;
    }

    try {
        check_usage(request, ports, simulate);
    } catch (const std::exception& error) {
        std::cerr << "vx7k: " << error.what() << "\nRun with --help for more information.\n";
        return EXIT_USAGE;
    }

#ifdef VX7K_HAVE_SIMULATOR
    std::unique_ptr<vx7ksim::Simulator> simulator;
    if (simulate) {
        try {
            vx7ksim::Options options;
            options.register_port = false;
            simulator = std::make_unique<vx7ksim::Simulator>(options);
        } catch (const std::exception& error) {
            std::cerr << "vx7k: the simulated pack could not start: " << error.what() << "\n";
            return EXIT_PORT;
        }
        ports.push_back(simulator->port_path());
    }
#else
    if (simulate) {
        std::cerr << "vx7k: --simulate needs pseudo-terminals, which this system does not have\n";
        return EXIT_USAGE;
    }
#endif

    // Settings are read by the port threads; they are fixed before any starts.
    config::TIMEOUT = timeout;
    const bool raw_stdout = (request.command == Command::Log || request.command == Command::Lverb) &&
                            request.output.empty();
    // Standard output carries records (JSON or raw bytes): the console's
    // Mismatch diagnostic must not land in between.
    if (request.json || raw_stdout)
        tellwire::set_mismatch_stream(std::cerr);
    if (raw_stdout)
        binary_stdout();

    Console console(!request.json && !request.trace && stderr_is_terminal(), ports.size());
    // Each thread hands its outcome over through a promise, a hand-off that
    // does not depend on how QThread::wait synchronises.
    std::vector<std::promise<Outcome>> promises(ports.size());
    std::vector<std::unique_ptr<QThread>> threads;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        threads.emplace_back(QThread::create([&request, &ports, &promises, &console, i] {
            promises[i].set_value(run_port(request, ports[i], i, console));
        }));
        threads.back()->start();
    }
    std::vector<Outcome> outcomes;
    for (std::size_t i = 0; i < ports.size(); ++i)
        outcomes.push_back(promises[i].get_future().get());
    for (const auto& thread : threads)
        thread->wait();
    threads.clear();
    console.end_progress();

    int status = EXIT_OK;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        report(request, ports[i], outcomes[i], console);
        status = std::max(status, outcomes[i].status);
    }
    return status;
}

}  // namespace vx7kcli
