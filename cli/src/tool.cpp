// SPDX-License-Identifier: Apache-2.0
#include "tool.hpp"

#include <algorithm>
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <variant>

#include "cellgate/adapter_advice.hpp"
#include "console.hpp"
#include "fan_out.hpp"
#include "frame/config.hpp"
#include "frame/thread_name.hpp"
#include "history_command.hpp"
#include "cellgate/ports.hpp"
#include "interrupt.hpp"
#include "render.hpp"
#include "request.hpp"
#include "service_history.hpp"
#include "tellwire/text.hpp"
#include "tellwire/transport.hpp"

#ifdef VX7K_HAVE_SIMULATOR
#include "vx7ksim/simulator.hpp"
#endif

namespace vx7kcli {

namespace {

std::string usb_id(const data::PortDetails& port)
{
    if (!port.vendor_id || !port.product_id)
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", *port.vendor_id, *port.product_id);
    return text;
}

Json or_null(const std::string& text)
{
    return text.empty() ? Json(nullptr) : Json(text);
}

int list_ports(const Request& request)
{
    Console console(ProgressStyle::None, 0);
    for (const data::PortDetails& port : cellgate::describe_ports()) {
        const std::string chip = cellgate::chip_name(cellgate::adapter_chip(port));
        const std::string advice = request.json || request.verbose ? cellgate::latency_advice(port) : "";
        if (request.json) {
            Json line;
            line["type"] = "port";
            line["port"] = port.name;
            line["command"] = request.name;
            line["description"] = port.description;
            line["manufacturer"] = port.manufacturer;
            line["serial_number"] = port.serial_number;
            const std::string ids = usb_id(port);
            line["usb_id"] = ids.empty() ? Json(nullptr) : Json(ids);
            line["simulated"] = port.simulated;
            line["adapter"] = or_null(chip);
            line["latency_advice"] = or_null(advice);
            console.out_line(dump(line));
            continue;
        }
        std::string text = tellwire::escape_for_display(port.name);
        if (request.verbose) {
            for (const std::string& detail : {port.description, port.manufacturer, port.serial_number, usb_id(port)}) {
                if (!detail.empty())
                    text += "  " + tellwire::escape_for_display(detail);
            }
            if (!chip.empty())
                text += "  " + chip + " adapter";
        }
        console.out_line(text);
        // On a line of its own, indented, so that each port's first line
        // still starts with its name.
        if (!advice.empty())
            console.out_line("  " + advice);
    }
    return console.out_failure() ? EXIT_PACK : EXIT_OK;
}

}  // namespace

int run_tool(int argc, char** argv)
{
    std::variant<Request, int> parsed = parse_arguments(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) {
        // --help and --version wrote their text: it must have gone out.
        Console console(ProgressStyle::None, 0);
        return console.out_failure() ? std::max(*status, EXIT_PACK) : *status;
    }
    Request& request = std::get<Request>(parsed);
    if (request.command == Command{OwnCommand::Ports})
        return list_ports(request);
    if (request.command == Command{OwnCommand::History})
        return run_history(request);

    install_interrupt_handlers();
    // The whole page source is read and checked before any pack is asked.
    if (const std::optional<int> status = read_page_source(request))
        return *status;
    if (interrupted())
        return interrupt_status();
    // Opened once for every port, while the ports open; where it cannot be,
    // each port that opens says so and asks its pack nothing.
    HistoryAccess access;
    if (request.record)
        access = HistoryAccess(std::async(std::launch::async, [&request] {
                                   frame::name_this_thread("vx7k-history");
                                   return std::shared_ptr<servicebook::History>(open_history(request));
                               }).share());

#ifdef VX7K_HAVE_SIMULATOR
    std::unique_ptr<vx7ksim::Simulator> simulator;
    if (request.simulate) {
        try {
            vx7ksim::Options options;
            options.register_port = false;
            simulator = std::make_unique<vx7ksim::Simulator>(options);
        } catch (const std::exception& error) {
            std::cerr << "vx7k: the simulated pack could not start: " << error.what() << "\n";
            return EXIT_PORT;
        }
        request.ports.push_back(simulator->port_path());
    }
#else
    if (request.simulate) {
        std::cerr << "vx7k: --simulate needs pseudo-terminals, which this system does not have\n";
        return EXIT_USAGE;
    }
#endif

    // Standard output carries records (JSON or raw bytes): the console's
    // Mismatch diagnostic must not land in between.
    if (request.json || request.raw_stdout())
        tellwire::set_mismatch_stream(std::cerr);
    if (request.raw_stdout())
        binary_stdout();

    const bool bar = !request.json && !request.trace && !request.quiet;
    Console console(bar ? terminal_progress_style() : ProgressStyle::None, request.ports.size());
    const std::vector<Outcome> outcomes = run_ports(request, console, access);
    console.end_progress();

    int status = EXIT_OK;
    for (std::size_t i = 0; i < request.ports.size(); ++i) {
        report(request, request.ports[i], outcomes[i], console);
        status = std::max(status, outcomes[i].status);
    }
    // Told when it happened; the packs' work is done by now.
    if (console.out_failure())
        status = std::max(status, EXIT_PACK);
    return status;
}

}  // namespace vx7kcli
