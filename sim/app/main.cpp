// vx7k-sim: serves a simulated VX7K console on a pseudo-terminal until
// SIGINT or SIGTERM. The port path is the first and only line it prints on
// standard output, so a script can read it and go on.
#include <charconv>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <signal.h>

#include <CLI/CLI.hpp>

#include "vx7ksim/simulator.hpp"

namespace {

// CMD or CMD:TIMES; a command without a count is faulted every time. A count
// too large for an int is refused as a value out of range.
vx7ksim::Fault parse_fault(const std::string& option, const std::string& text)
{
    vx7ksim::Fault fault;
    fault.command = text;
    const auto colon = text.rfind(':');
    if (colon != std::string::npos && colon + 1 < text.size()) {
        const std::string_view count = std::string_view(text).substr(colon + 1);
        if (count.find_first_not_of("0123456789") == std::string_view::npos) {
            int times = 0;
            const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), times);
            if (ec != std::errc{} || end != count.data() + count.size())
                throw CLI::ValidationError(option, "count " + std::string(count) + " in " + text +
                                                       " not in range 0 to " +
                                                       std::to_string(std::numeric_limits<int>::max()));
            fault.command = text.substr(0, colon);
            fault.times = times;
        }
    }
    return fault;
}

}  // namespace

int main(int argc, char** argv)
{
    vx7ksim::Options options;
    const CLI::Range non_negative(0, std::numeric_limits<int>::max());
    CLI::App app{"Simulated VX7K BMS console on a pseudo-terminal. Prints the port path, then "
                 "answers console commands until SIGINT or SIGTERM."};
    app.add_option("--unit-id", options.identity.unit_id, "MDB unit address (parameter 209)")
        ->capture_default_str();
    app.add_option("--firmware", options.identity.firmware, "firmware identification (parameter 0)")
        ->capture_default_str();
    app.add_option("--serial", options.identity.serial_number, "pack serial number (parameter 210)")
        ->capture_default_str();
    app.add_option("--bms-serial", options.identity.bms_serial, "BMS serial number (parameter 11)")
        ->capture_default_str();
    app.add_option("--bootloader", options.identity.bootloader, "bootloader version (parameter 5)")
        ->capture_default_str();
    app.add_option("--last-record", options.last_record, "the last log record that LOG reports")
        ->check(CLI::Range(0, 999))
        ->capture_default_str();
    app.add_option("--erase-total", options.erase_total, "sectors a flash erase counts up to")
        ->check(non_negative)
        ->capture_default_str();
    int erase_ms = static_cast<int>(options.erase_time.count());
    app.add_option("--erase-ms", erase_ms, "milliseconds a whole flash erase takes")
        ->check(non_negative)
        ->capture_default_str();
    int latency_ms = 0;
    app.add_option("--latency-ms", latency_ms, "milliseconds before each answer")
        ->check(non_negative)
        ->capture_default_str();
    app.add_option("--line-speed", options.line_speed,
                   "bits per second to pace the output at, 10 bits a byte (0: unpaced)")
        ->check(non_negative)
        ->capture_default_str();
    // One command per occurrence: a command may hold spaces ("TRACE OFF").
    std::vector<std::string> silent;
    app.add_option("--silent", silent,
                   "CMD[:TIMES]: give no answer to the command line CMD (a trailing * makes it a "
                   "prefix), the first TIMES times or always")
        ->expected(1);
    std::vector<std::string> wrong_length;
    app.add_option("--wrong-length", wrong_length,
                   "CMD[:TIMES]: announce one byte too many in the answer-length line")
        ->expected(1);
    app.add_flag("--crlf", options.crlf, "end answer lines with CR LF");
    app.add_option("--refuse-page", options.refuse_page,
                   "refuse the page write N (0 = first) since the last erase")
        ->check(non_negative);
    app.add_option("--drop-after", options.drop_after,
                   "close the line after N commands, as a pulled cable would")
        ->check(non_negative);
    bool no_register = false;
    app.add_flag("--no-register", no_register,
                 "do not list the port in the simulated-ports folder");
    CLI11_PARSE(app, argc, argv);

    options.erase_time = std::chrono::milliseconds(erase_ms);
    options.latency = std::chrono::milliseconds(latency_ms);
    options.register_port = !no_register;
    try {
        for (const std::string& text : silent)
            options.silent.push_back(parse_fault("--silent", text));
        for (const std::string& text : wrong_length)
            options.wrong_length.push_back(parse_fault("--wrong-length", text));
    } catch (const CLI::Error& error) {
        return app.exit(error);
    }

    // Blocked before the serving thread starts, so only sigwait sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        vx7ksim::Simulator simulator(std::move(options));
        std::cout << simulator.port_path() << std::endl;
        int signal = 0;
        sigwait(&stop_signals, &signal);
    } catch (const std::exception& error) {
        std::cerr << "vx7k-sim: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
