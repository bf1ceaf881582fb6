// SPDX-License-Identifier: Apache-2.0
#include "command_line.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace vx7ksim_app {

namespace {

// Splits a count in plain digits after the last `separator` off `rest`; a
// command may hold the separator itself ("FLASH->WRITE_PAGE :10"), so what
// follows it counts only when it is all digits. A count too large for an int
// is refused as a value out of range.
std::optional<int> take_count(const std::string& option, const std::string& text, std::string& rest,
                              char separator)
{
    const auto at = rest.rfind(separator);
    if (at == std::string::npos || at + 1 == rest.size())
        return std::nullopt;
    const std::string digits = rest.substr(at + 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    int count = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    if (ec != std::errc{} || end != digits.data() + digits.size())
        throw CLI::ValidationError(option, "count " + digits + " in " + text + " not in range 0 to " +
                                               std::to_string(std::numeric_limits<int>::max()));
    rest.erase(at);
    return count;
}

// CMD[:TIMES][@AFTER]; a command without a count is faulted every time, and
// from its first occurrence without an @.
vx7ksim::Fault parse_fault(const std::string& option, const std::string& text)
{
    vx7ksim::Fault fault;
    fault.command = text;
    if (const auto after = take_count(option, text, fault.command, '@'))
        fault.after = *after;
    if (const auto times = take_count(option, text, fault.command, ':'))
        fault.times = *times;
    return fault;
}

// N=TEXT with N 1..5; TEXT is taken as it stands, control bytes and all.
void parse_string_state(const std::string& text, vx7ksim::Identity& identity)
{
    auto& strings = identity.strings;
    const auto equals = text.find('=');
    const char* number_end = text.data() + std::min(equals, text.size());
    int number = 0;
    const auto [end, ec] = std::from_chars(text.data(), number_end, number);
    if (equals == std::string::npos || ec != std::errc{} || end != number_end || number < 1 ||
        number > static_cast<int>(strings.size()))
        throw CLI::ValidationError("--string-state", "expected N=TEXT with N from 1 to " +
                                                         std::to_string(strings.size()) + ", got " + text);
    strings[static_cast<std::size_t>(number - 1)] = text.substr(equals + 1);
}

// ftdi or ftdi:MS, MS the latency timer in milliseconds, 1 to 255 as the
// chip takes it.
std::chrono::milliseconds parse_adapter(const std::string& text)
{
    constexpr int default_timer_ms = 16;
    const std::string kind = text.substr(0, text.find(':'));
    if (kind != "ftdi")
        throw CLI::ValidationError("--adapter", "expected ftdi or ftdi:MS, got " + text);
    if (kind.size() == text.size())
        return std::chrono::milliseconds(default_timer_ms);
    const std::string digits = text.substr(kind.size() + 1);
    int ms = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || ms < 1 || ms > 255)
        throw CLI::ValidationError("--adapter", "the latency timer is 1 to 255 ms, got " + text);
    return std::chrono::milliseconds(ms);
}

// Nothing: the pack starts with its firmware; "" (the option alone) or
// command-error, and silent: what its bootloader does with the rest.
vx7ksim::NoFirmware parse_no_firmware(const CLI::Option& option, const std::string& text)
{
    if (option.count() == 0)
        return vx7ksim::NoFirmware::Off;
    if (text.empty() || text == "command-error")
        return vx7ksim::NoFirmware::CommandError;
    if (text == "silent")
        return vx7ksim::NoFirmware::Silent;
    throw CLI::ValidationError("--no-firmware", "expected --no-firmware, --no-firmware=command-error or "
                                                "--no-firmware=silent, got " + text);
}

// Prints what the parser has to say and returns the status a script
// expects: 0 for --help and --version, 2 for a usage error, whatever the
// parser's own code for it.
int usage_status(const CLI::App& app, const CLI::ParseError& error)
{
    const int status = app.exit(error);
    return status == 0 ? 0 : 2;
}


const CLI::Range non_negative(0, std::numeric_limits<int>::max());

// An option's value as its help names it, with the value it takes unless
// given: "MS (default 600)". The parser's own labels ("INT:INT in [0 -
// 2147483647]=0") are no words for a person.
std::string value_of(const std::string& name, const std::string& by_default)
{
    return name + " (default " + by_default + ")";
}

std::string value_of(const std::string& name, int by_default)
{
    return value_of(name, std::to_string(by_default));
}

// What the parser fills besides the options themselves: texts to read and
// whole milliseconds, made into options once the parse is done.
struct Given {
    int erase_ms = 0;
    int latency_ms = 0;
    int trace_ms = 0;
    int reset_ms = 0;
    std::vector<std::string> string_states;
    std::string no_firmware;
    const CLI::Option* no_firmware_option = nullptr;
    std::string adapter;
    std::vector<std::string> silent;
    std::vector<std::string> wrong_length;
    bool no_register = false;
};

// Who the pack is, what its log holds, how it erases, and its firmware.
void add_pack_options(CLI::App& app, vx7ksim::Options& options, Given& given)
{
    app.add_option("--unit-id", options.identity.unit_id, "MDB unit address (parameter 209)")
        ->option_text(value_of("N", options.identity.unit_id));
    app.add_option("--firmware", options.identity.firmware, "firmware identification (parameter 0)")
        ->option_text(value_of("TEXT", options.identity.firmware));
    app.add_option("--serial", options.identity.serial_number, "pack serial number (parameter 210)")
        ->option_text(value_of("TEXT", options.identity.serial_number));
    app.add_option("--bms-serial", options.identity.bms_serial, "BMS serial number (parameter 11)")
        ->option_text(value_of("TEXT", options.identity.bms_serial));
    app.add_option("--bootloader", options.identity.bootloader, "bootloader version (parameter 5)")
        ->option_text(value_of("N", options.identity.bootloader));
    app.add_option("--string-state", given.string_states,
                   "string state N (1..5, parameters 276..280) as the\n"
                   "bytes of TEXT (repeatable)")
        ->allow_extra_args(false)
        ->option_text("N=TEXT");
    app.add_option("--last-record", options.last_record, "the last log record that LOG reports")
        ->check(CLI::Range(0, 999))
        ->option_text(value_of("N", options.last_record));
    app.add_option("--erase-total", options.erase_total, "sectors a flash erase counts up to")
        ->check(non_negative)
        ->option_text(value_of("N", options.erase_total));
    given.erase_ms = static_cast<int>(options.erase_time.count());
    app.add_option("--erase-ms", given.erase_ms, "milliseconds a whole flash erase takes")
        ->check(non_negative)
        ->option_text(value_of("MS", given.erase_ms));
    app.add_flag("--report-erase-total", options.report_erase_total,
                 "answer FLASH->ERASED_PAGE with \"Erased sectors: N\n"
                 "of TOTAL\"");
    app.add_option("--erase-counts", options.erase_counts,
                   "FLASH->ERASED_PAGE answers these counts in turn\n"
                   "after an erase, the last from then on; a page\n"
                   "written before the last was told is refused")
        ->delimiter(',')
        ->check(non_negative)
        ->option_text("N,N,...");
    given.no_firmware_option =
        app.add_option("--no-firmware", given.no_firmware,
                       "start as a pack without firmware, as after an\n"
                       "erase until an update completes with its RESET:\n"
                       "only R5, the flash commands and RESET are\n"
                       "answered, the rest gets COMMAND ERROR (MODE\n"
                       "command-error, the default) or nothing (MODE\n"
                       "silent)")
            ->expected(0, 1)
            ->type_name("[MODE]");
    app.add_option("--image-pages", options.image_pages,
                   "the pages of a whole image: an update completes\n"
                   "only with a RESET after exactly N pages (0: any\n"
                   "number)")
        ->check(non_negative)
        ->option_text(value_of("N", options.image_pages));
}

// How answers travel: their delay, the line's speed, the trace, the adapter.
void add_line_options(CLI::App& app, vx7ksim::Options& options, Given& given)
{
    app.add_option("--latency-ms", given.latency_ms, "milliseconds from a command's arrival to its\nanswer")
        ->check(non_negative)
        ->option_text(value_of("MS", given.latency_ms));
    app.add_option("--line-speed", options.line_speed,
                   "bits per second of the line both ways, 10 bits a\n"
                   "byte: a command counts as arrived once its last\n"
                   "byte would have, and answers go out at that pace\n"
                   "(0: unpaced)")
        ->check(non_negative)
        ->option_text(value_of("BPS", options.line_speed));
    app.add_option("--trace-ms", given.trace_ms,
                   "send a trace line (TRACE U=... I=... SOC=...\n"
                   "T=...) every MS milliseconds, never inside an\n"
                   "answer; TRACE OFF does not stop it (0: no trace)")
        ->check(non_negative)
        ->option_text(value_of("MS", given.trace_ms));
    app.add_option("--adapter", given.adapter,
                   "a USB serial adapter on the line, as an FTDI chip\n"
                   "whose latency timer is MS (16) milliseconds:\n"
                   "answers reach the client in 62-byte packets, a\n"
                   "shorter rest once the timer has run")
        ->option_text("ftdi[:MS]");
    app.add_option("--reset-ms", given.reset_ms,
                   "after a RESET, stay deaf this many milliseconds\n"
                   "between its first line and the start-up line")
        ->check(non_negative)
        ->option_text(value_of("MS", given.reset_ms));
}

void add_fault_options(CLI::App& app, vx7ksim::Options& options, Given& given)
{
    // One command per occurrence, as often as wanted; a command may hold
    // spaces ("TRACE OFF"), so it is one argument.
    app.add_option("--silent", given.silent,
                   "give no answer to the command line CMD (a\n"
                   "trailing * makes it a prefix), TIMES times or\n"
                   "always, once its first AFTER (0) have been\n"
                   "answered")
        ->allow_extra_args(false)
        ->option_text("CMD[:TIMES][@AFTER]");
    app.add_option("--wrong-length", given.wrong_length,
                   "announce one byte too many in the answer-length\n"
                   "line, counted as for --silent")
        ->allow_extra_args(false)
        ->option_text("CMD[:TIMES][@AFTER]");
    app.add_flag("--crlf", options.crlf, "end answer lines with CR LF");
    app.add_option("--refuse-page", options.refuse_page,
                   "refuse the page write N (0 = first) since the last\n"
                   "erase")
        ->check(non_negative)
        ->option_text("N");
    app.add_option("--cut-record", options.cut_records,
                   "send only the first half of log record N, without\n"
                   "its line feed (repeatable)")
        ->check(CLI::Range(0, 31))
        ->allow_extra_args(false)
        ->option_text("N");
    app.add_option("--drop-after", options.drop_after,
                   "close the line after N commands, as a pulled cable\nwould")
        ->check(non_negative)
        ->option_text("N");
}

// Throws CLI::ParseError for a text that does not read.
void take_given(const Given& given, vx7ksim::Options& options)
{
    options.erase_time = std::chrono::milliseconds(given.erase_ms);
    options.latency = std::chrono::milliseconds(given.latency_ms);
    options.trace_interval = std::chrono::milliseconds(given.trace_ms);
    options.reset_time = std::chrono::milliseconds(given.reset_ms);
    options.register_port = !given.no_register;
    if (!given.adapter.empty())
        options.ftdi_adapter = parse_adapter(given.adapter);
    options.no_firmware = parse_no_firmware(*given.no_firmware_option, given.no_firmware);
    for (const std::string& text : given.silent)
        options.silent.push_back(parse_fault("--silent", text));
    for (const std::string& text : given.wrong_length)
        options.wrong_length.push_back(parse_fault("--wrong-length", text));
    for (const std::string& text : given.string_states)
        parse_string_state(text, options.identity);
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv)
{
    CommandLine line;
    Given given;
    CLI::App app{"Simulated VX7K BMS console on a pseudo-terminal. Prints the port path, then\n"
                 "answers console commands until SIGINT or SIGTERM. On SIGUSR1 and at the end it\n"
                 "writes what it served, with its ideal time (every byte both ways at the line\n"
                 "speed plus every answer's latency), as one line on standard error.", "vx7k-sim"};
    app.set_version_flag("-V,--version", std::string("vx7k-sim ") + VX7K_VERSION);
    add_pack_options(app, line.options, given);
    add_line_options(app, line.options, given);
    add_fault_options(app, line.options, given);
    app.add_flag("--no-register", given.no_register, "do not list the port in the simulated-ports folder");
    try {
        app.parse(argc, argv);
        take_given(given, line.options);
    } catch (const CLI::ParseError& error) {
        line.exit_status = usage_status(app, error);
    }
    return line;
}

}  // namespace vx7ksim_app
