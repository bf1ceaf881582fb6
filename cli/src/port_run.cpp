// SPDX-License-Identifier: Apache-2.0
#include "port_run.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

#include "cellgate/battery_vx_interface.hpp"
#include "cellgate/failure_kind.hpp"
#include "servicebook/history.hpp"
#include "servicebook/recorded_run.hpp"
#include "cellgate/operations.hpp"
#include "cellgate/output_file.hpp"
#include "cellgate/port_session.hpp"
#include "cellgate/procedures.hpp"
#include "cellgate/serial_port.hpp"
#include "cellgate/tracing_port.hpp"
#include "frame/battery_data.hpp"
#include "frame/config.hpp"
#include "cellgate/ports.hpp"
#include "history_render.hpp"
#include "interrupt.hpp"
#include "output.hpp"
#include "service_history.hpp"
#include "tellwire/errors.hpp"
#include "tellwire/text.hpp"
#include "tool.hpp"

namespace vx7kcli {

namespace {

// A failure that is the command line's, not the pack's: exit status 2.
class UsageFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void identity_fields(Outcome& outcome, const data::BatteryRecord& record)
{
    field(outcome, "unit_id", record.unit_id);
    field(outcome, "hardware_version", record.hardware_version);
    field(outcome, "firmware_version", record.firmware_version);
    field(outcome, "firmware_version_short", record.firmware_version_short);
    field(outcome, "serial_number", record.serial_number);
    field(outcome, "bms_version", record.bms_version);
    field(outcome, "capacity", record.capacity);
}

// Prepared before the pack is asked, so that an output that cannot be
// written costs nothing on the pack.
std::unique_ptr<cellgate::OutputFile> prepare_output(const Request& request, const std::string& port)
{
    if (request.raw_stdout())
        return nullptr;
    try {
        return std::make_unique<cellgate::OutputFile>(output_path(request, port));
    } catch (const cellgate::OutputError& error) {
        throw UsageFailure(error.what());
    }
}

// The last firmware update of the pack just identified, when it did not
// complete: the technician must hear of it before anything else.
void last_update_fields(Outcome& outcome, const std::optional<servicebook::HistoryEntry>& update,
                        std::optional<std::string> (*told)(const servicebook::HistoryEntry&) =
                            servicebook::unfinished_update)
{
    const std::optional<std::string> text = update ? told(*update) : std::nullopt;
    if (!text)
        return;
    Json details = entry_json(*update);
    details["text"] = *text;
    outcome.fields["last_update"] = details;
    outcome.lines.push_back("last_update: " + tellwire::escape_for_display(*text));
}

void last_update_fields(Outcome& outcome, const servicebook::History& history, const data::BatteryRecord& pack)
{
    if (!pack.serial_number.empty())
        last_update_fields(outcome, history.last_update(pack.serial_number));
}

// A pack that cannot be identified may be one whose update was cut off and
// that now answers only its bootloader: the last update on its port says so.
void last_update_on_port(Outcome& outcome, const servicebook::History* history, const std::string& port)
{
    if (history == nullptr)
        return;
    try {
        last_update_fields(outcome, history->last_update_on_port(port), servicebook::unfinished_update_on_port);
    } catch (const servicebook::HistoryError&) {
        // The identification's failure is what is told; a store that fails
        // now costs the technician nothing of it.
    }
}

// What a run hands the command beside the pack: where a download goes, the
// run that records it, and the history to look in.
struct Extras {
    cellgate::OutputFile* file = nullptr;
    servicebook::RecordedRun* run = nullptr;
    const servicebook::History* history = nullptr;
};

void run_download(cellgate::BatteryVxInterface& battery, const Request& request, const cellgate::Context& context,
                  Outcome& outcome, const Extras& extras)
{
    const cellgate::LogDownload download = request.command == Command{cellgate::Operation::Log}
                                               ? cellgate::download_log(battery, context)
                                               : cellgate::download_lverb(battery, context);
    if (extras.run != nullptr)
        extras.run->keep_log(download);
    // What did arrive is kept even when some of it is missing.
    if (cellgate::OutputFile* file = extras.file) {
        file->commit(download.bytes);
        path_field(outcome, "file", file->path());
        field(outcome, "bytes", download.bytes.size());
    } else {
        outcome.raw = download.bytes;
    }
    if (!download.complete()) {
        outcome.fields["missing"] = download.missing;
        throw tellwire::Error(download.missing_text());
    }
}

void run_command(cellgate::BatteryVxInterface& battery, const Request& request, const cellgate::Context& context,
                 Outcome& outcome, const Extras& extras)
{
    const cellgate::Operation* operation = std::get_if<cellgate::Operation>(&request.command);
    if (operation == nullptr)
        return;
    if (cellgate::operation_info(*operation).maintenance) {
        cellgate::run_maintenance(battery, *operation, context);
        return;
    }
    switch (*operation) {
    case cellgate::Operation::Identify: {
        const data::BatteryRecord pack = cellgate::identify(battery, context);
        identity_fields(outcome, pack);
        if (extras.history != nullptr)
            last_update_fields(outcome, *extras.history, pack);
        return;
    }
    case cellgate::Operation::SetAddress: {
        const cellgate::AddressChange change = cellgate::change_address(battery, request.unit_id, context);
        field(outcome, "previous_unit_id", change.before);
        identity_fields(outcome, change.after);
        return;
    }
    case cellgate::Operation::Strings: {
        Json states = Json::object();
        for (const auto& [string, state] : cellgate::read_string_states(battery, request.strings, context)) {
            states[std::to_string(string)] = state;
            outcome.lines.push_back("string " + std::to_string(string) + ": " + tellwire::escape_for_display(state));
        }
        outcome.fields["strings"] = states;
        return;
    }
    case cellgate::Operation::Bootloader: {
        const cellgate::BootloaderCheck bootloader = cellgate::read_bootloader(battery, context);
        field(outcome, "bootloader_version", bootloader.version);
        field(outcome, "expected", bootloader.expected);
        return;
    }
    case cellgate::Operation::FirmwareUpdate: {
        const auto started = std::chrono::steady_clock::now();
        const cellgate::UpdateResult result =
            cellgate::update_firmware(battery, *request.image, request.dry_run, request.timing, context);
        field(outcome, "pages", result.pages);
        if (const std::string& against = request.image->checked_against(); !against.empty())
            field(outcome, "checked_against", against);
        field(outcome, "bootloader_version", result.bootloader_version);
        field(outcome, "dry_run", request.dry_run);
        if (!result.written)
            return;
        field(outcome, "erased_sectors", result.erased_sectors);
        // What the technician wants to see last: what the pack runs now.
        const cellgate::AfterUpdate after = cellgate::identify_after_update(battery, context);
        if (!after.pack) {
            // Completed, and recorded so: the pack needs a look, not another update.
            if (extras.run != nullptr)
                extras.run->note(after.unanswered);
            outcome.fields["update_completed"] = true;
            outcome.status = EXIT_PACK;
            outcome.error = after.unanswered;
            return;
        }
        field(outcome, "firmware_version", after.pack->firmware_version);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        outcome.fields["seconds"] = std::round(took * 10) / 10;
        char text[48];
        std::snprintf(text, sizeof text, "took: %.1f s", took);
        outcome.lines.push_back(text);
        return;
    }
    case cellgate::Operation::Log:
    case cellgate::Operation::Lverb:
        run_download(battery, request, context, outcome, extras);
        return;
    default: return;  // the maintenance commands, above
    }
}

// config's line settings, with this run's --timeout.
config::LineSettings line_settings(const Request& request)
{
    config::LineSettings settings = config::line_settings();
    settings.timeout = request.timeout;
    return settings;
}

cellgate::PortOpener opener(const Request& request, Console& console)
{
    return [&request, &console](const std::string& tty,
                                const config::LineSettings& settings) -> std::unique_ptr<tellwire::Port> {
        std::unique_ptr<tellwire::Port> port = cellgate::init_serial(tty, settings);
        if (request.trace)
            port = std::make_unique<cellgate::TracingPort>(std::move(port), tty, [&console](const std::string& line) {
                console.err_line(line);
            });
        return port;
    };
}

// A port that is not there, told with the ports that are, so that the next
// try can name one of them.
std::string with_ports_there(const std::string& message)
{
    if (message.find(": no such port") == std::string::npos)
        return message;
    std::string names;
    for (const data::PortDetails& port : cellgate::describe_ports())
        names += (names.empty() ? "" : ", ") + port.name;
    if (names.empty())
        return message + ". There is no serial port at all: is the adapter plugged in? (vx7k ports -v)";
    return message + ". The ports there are " + names + " (vx7k ports -v tells more of each)";
}

// A console failure told in a technician's words: where the pack said
// nothing at all during the run, that nothing came back on `port` in the
// `waited` seconds it was asked, and what to check; else the procedure's
// message, which names what the pack answered.
std::string told_failure(const std::string& message, const cellgate::LastExchange& line, const std::string& port,
                         double waited)
{
    if (line.heard_since_open || line.ending != cellgate::LastExchange::Ending::Silent)
        return message;
    // Never less than one read's timeout, which is what the line waited at the least.
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s", std::max(waited, line.timeout_seconds));
    return "no answer from the pack on " + port + " in " + seconds +
           ": check that the pack is powered and its cable is on this port (vx7k ports -v lists the ports)";
}

// A pack that could not be identified is updated all the same when its
// bootloader answers: the technician hears of it before the long transfer,
// and a script finds it in the result.
void tell_recovery(const std::string& text, const Request& request, const std::string& port, Outcome& outcome,
                   Console& console)
{
    outcome.fields["recovery"] = text;
    if (!request.json)
        console.err_line(tellwire::escape_for_display(port) + ": " + text);
}

void begin_record(servicebook::RecordedRun& run, servicebook::History* history, const Request& request)
{
    if (request.command == Command{cellgate::Operation::FirmwareUpdate})
        run.begin_update(history, *request.image);
    else
        run.begin(history, operation_of(request.command));
}

// The status of a run that the store failed: the stop's, when a stop cut
// the wait for a row that never began (a hangup cuts no wait for the store).
int history_status(const servicebook::RecordedRun& run)
{
    return exit_status(cellgate::FailureKind::Record, run.record_id().has_value());
}

// A run of which nothing could be recorded: told as one that failed before
// the pack was asked (or as the stop that cut its wait for the store),
// without what was read.
void fail_unrecorded(const servicebook::RecordedRun& run, std::string error, Outcome& outcome)
{
    if (!run.record_id())
        outcome = Outcome{};
    outcome.status = history_status(run);
    outcome.error = std::move(error);
}

}  // namespace

int exit_status(cellgate::FailureKind kind, bool history_row_begun)
{
    switch (kind) {
    case cellgate::FailureKind::Stopped: return interrupt_status();
    // A stop that cut the wait for a row that never began is the stop's.
    case cellgate::FailureKind::Record: return !history_row_begun && stop_requested() ? interrupt_status() : EXIT_HISTORY;
    case cellgate::FailureKind::Line:
    case cellgate::FailureKind::Console:
    case cellgate::FailureKind::Check:
    case cellgate::FailureKind::Other: return EXIT_PACK;
    }
    return EXIT_PACK;
}

namespace {

// The exit status and message of a run that ended with `error`.
void tell_failure(const std::exception_ptr& error, const servicebook::RecordedRun& run,
                  const cellgate::LastExchange& line, double waited, Outcome& outcome)
{
    const cellgate::FailureKind kind = cellgate::failure_kind(error);
    outcome.status = exit_status(kind, run.record_id().has_value());
    try {
        std::rethrow_exception(error);
    } catch (const UsageFailure& caught) {
        // The command line's own failure, found only once the run began.
        outcome.status = EXIT_USAGE;
        outcome.error = caught.what();
    } catch (const servicebook::HistoryError& caught) {
        // Written before the pack is changed: the change was not made.
        outcome.error = run.history_failure(caught);
    } catch (const std::exception& caught) {
        outcome.error = kind == cellgate::FailureKind::Console ? told_failure(caught.what(), line, run.port(), waited)
                                                               : caught.what();
    } catch (...) {
        outcome.error = "the operation failed for an unknown reason";
    }
}

// What an identification tells from the history, for a command that only
// read the pack; a store that could not be opened ends the run as one that
// failed before the pack was asked, without what was read.
void look_beside(servicebook::RecordedRun& run, const Request& request, const data::BatteryRecord& pack,
                 const std::string& port, Outcome& outcome, std::exception_ptr& failure)
{
    try {
        const servicebook::History* history = run.history();
        if (request.command == Command{cellgate::Operation::Identify} && history != nullptr && outcome.status == EXIT_OK)
            last_update_fields(outcome, *history, pack);
        else if (request.command == Command{cellgate::Operation::Identify} && outcome.status == EXIT_PACK)
            last_update_on_port(outcome, history, port);
    } catch (const servicebook::HistoryError& error) {
        failure = std::current_exception();
        fail_unrecorded(run, run.history_failure(error), outcome);
    }
}

}  // namespace

Outcome run_port(const Request& request, const std::string& port, std::size_t slot, Console& console,
                 const HistoryAccess& access)
{
    Outcome outcome;
    data::BatteryData record;
    cellgate::BatteryVxInterface battery(record, opener(request, console));
    ProgressView view(request, port, slot, console);
    const cellgate::Context context{
        .progress = [&view](const cellgate::Progress& progress) { view.show(progress); },
        .cancel = &stop_requested,
        .cancel_unattended = &hung_up,
    };
    servicebook::RecordedRun run(battery, port, context, {.remedy = NO_HISTORY_REMEDY, .line = line_settings(request)});
    try {
        run.open_port();
    } catch (const std::exception& error) {
        outcome.status = EXIT_PORT;
        outcome.error = with_ports_there(error.what());
        return outcome;
    }
    // Both before the pack is asked anything: an output that cannot be
    // written, or a history that cannot take the record, costs nothing on it.
    // A command that does not change the pack asks it while the store opens,
    // and begins its row once it has been read (RecordedRun::begin_beside).
    const cellgate::Operation operation = operation_of(request.command);
    const bool beside = access.records() && !cellgate::operation_info(operation).changes_pack;
    std::unique_ptr<cellgate::OutputFile> file;
    servicebook::History* history = nullptr;
    try {
        if (request.download())
            file = prepare_output(request, port);
        if (!beside)
            history = access.get();
    } catch (const UsageFailure& error) {
        outcome.status = EXIT_USAGE;
        outcome.error = error.what();
        return outcome;
    } catch (const servicebook::HistoryError& error) {
        outcome.status = history_status(run);
        outcome.error = run.history_failure(error);
        return outcome;
    }

    const Extras extras{.file = file.get(), .run = &run, .history = history};
    std::exception_ptr failure;
    const auto asking_since = std::chrono::steady_clock::now();
    try {
        if (beside)
            run.begin_beside([&access] { return access.get(); }, operation);
        else
            begin_record(run, history, request);
        if (const std::optional<std::int64_t> id = run.record_id())
            outcome.fields["history_id"] = *id;
        if (!run.recovery().empty())
            tell_recovery(run.recovery(), request, port, outcome, console);
        run_command(battery, request, run.context(), outcome, extras);
    } catch (...) {
        failure = std::current_exception();
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - asking_since;
        tell_failure(failure, run, battery.last_exchange(), waited.count(), outcome);
    }
    if (beside)
        look_beside(run, request, record.snapshot(), port, outcome, failure);
    // The outcome in the record; one the store cannot take is told, with where
    // it is kept, and the run ends with status 4, or as the signal that ended
    // its wait for the store. The row of a command that only read the pack
    // and was not begun yet is written whole now; a store that cannot take it
    // leaves no row at all.
    if (const std::string lost = run.finish(failure); !lost.empty()) {
        if (!run.record_id()) {
            fail_unrecorded(run, lost, outcome);
        } else {
            outcome.status = stop_requested() ? interrupt_status() : std::max(outcome.status, EXIT_HISTORY);
            outcome.error = outcome.error.empty() ? lost : outcome.error + "; " + lost;
        }
    }
    if (const std::optional<std::int64_t> id = run.record_id())
        outcome.fields["history_id"] = *id;
    return outcome;
}

}  // namespace vx7kcli
