#include "port_run.hpp"

#include <memory>
#include <optional>
#include <stdexcept>

#include "cellgate/battery_vx_interface.hpp"
#include "cellgate/output_file.hpp"
#include "cellgate/port_session.hpp"
#include "cellgate/procedures.hpp"
#include "cellgate/serial_port.hpp"
#include "cellgate/tracing_port.hpp"
#include "frame/battery_data.hpp"
#include "interrupt.hpp"
#include "output.hpp"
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

std::optional<cellgate::Maintenance> maintenance_of(Command command)
{
    switch (command) {
    case Command::ActToFlash: return cellgate::Maintenance::ActToFlash;
    case Command::Reset: return cellgate::Maintenance::Reset;
    case Command::InitSoc: return cellgate::Maintenance::InitSoc;
    case Command::InitCounter: return cellgate::Maintenance::InitCounter;
    default: return std::nullopt;
    }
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

void run_download(cellgate::BatteryVxInterface& battery, const Request& request, const std::string& port,
                  const cellgate::Context& context, Outcome& outcome)
{
    const std::unique_ptr<cellgate::OutputFile> file = prepare_output(request, port);
    const cellgate::LogDownload download = request.command == Command::Log
                                               ? cellgate::download_log(battery, context)
                                               : cellgate::download_lverb(battery, context);
    // What did arrive is kept even when some of it is missing.
    if (file) {
        file->commit(download.bytes);
        field(outcome, "file", file->path().string());
        field(outcome, "bytes", download.bytes.size());
    } else {
        outcome.raw = download.bytes;
    }
    if (!download.complete()) {
        outcome.fields["missing"] = download.missing;
        throw tellwire::Error(download.missing_text());
    }
}

void run_command(cellgate::BatteryVxInterface& battery, const Request& request, const std::string& port,
                 const cellgate::Context& context, Outcome& outcome)
{
    switch (request.command) {
    case Command::Ports:
        return;
    case Command::Identify:
        identity_fields(outcome, cellgate::identify(battery, context));
        return;
    case Command::SetAddress: {
        const cellgate::AddressChange change = cellgate::change_address(battery, request.unit_id, context);
        field(outcome, "previous_unit_id", change.before);
        identity_fields(outcome, change.after);
        return;
    }
    case Command::Strings: {
        Json states = Json::object();
        for (const auto& [string, state] : cellgate::read_string_states(battery, request.strings, context)) {
            states[std::to_string(string)] = state;
            outcome.lines.push_back("string " + std::to_string(string) + ": " + tellwire::escape_for_display(state));
        }
        outcome.fields["strings"] = states;
        return;
    }
    case Command::Bootloader: {
        const std::int64_t version = cellgate::read_bootloader(battery, context);
        field(outcome, "bootloader_version", version);
        field(outcome, "expected", version == cellgate::EXPECTED_BOOTLOADER);
        return;
    }
    case Command::Flash: {
        const cellgate::UpdateResult result =
            cellgate::update_firmware(battery, *request.image, request.dry_run, request.timing, context);
        field(outcome, "pages", result.pages);
        field(outcome, "bootloader_version", result.bootloader_version);
        field(outcome, "dry_run", request.dry_run);
        if (result.written)
            field(outcome, "erased_sectors", result.erased_sectors);
        return;
    }
    case Command::Log:
    case Command::Lverb:
        run_download(battery, request, port, context, outcome);
        return;
    case Command::ActToFlash:
    case Command::Reset:
    case Command::InitSoc:
    case Command::InitCounter:
        cellgate::run_maintenance(battery, *maintenance_of(request.command), context);
        return;
    }
}

cellgate::PortOpener opener(const Request& request, Console& console)
{
    if (!request.trace)
        return {};
    return [&console](const std::string& tty) -> std::unique_ptr<tellwire::Port> {
        return std::make_unique<cellgate::TracingPort>(cellgate::init_serial(tty), tty,
                                                       [&console](const std::string& line) { console.err_line(line); });
    };
}

}  // namespace

Outcome run_port(const Request& request, const std::string& port, std::size_t slot, Console& console)
{
    Outcome outcome;
    data::BatteryData record;
    cellgate::BatteryVxInterface battery(record, opener(request, console));
    const ProgressView view(request, port, slot, console);
    const cellgate::Context context{
        .progress = [&view](const cellgate::Progress& progress) { view.show(progress); },
        .cancel = &interrupted,
    };
    std::optional<cellgate::PortSession> session;
    try {
        session.emplace(battery, port, context.cancel);
    } catch (const std::exception& error) {
        outcome.status = EXIT_PORT;
        outcome.error = error.what();
        return outcome;
    }
    try {
        run_command(battery, request, port, context, outcome);
    } catch (const cellgate::Cancelled& error) {
        outcome.status = interrupt_status();
        outcome.error = error.what();
    } catch (const UsageFailure& error) {
        outcome.status = EXIT_USAGE;
        outcome.error = error.what();
    } catch (const std::exception& error) {
        outcome.status = EXIT_PACK;
        outcome.error = error.what();
    }
    return outcome;
}

}  // namespace vx7kcli
