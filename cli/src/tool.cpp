#include "tool.hpp"

#include <algorithm>
#include <iostream>
#include <memory>
#include <variant>

#include "console.hpp"
#include "fan_out.hpp"
#include "frame/config.hpp"
#include "frame/interface_selection.hpp"
#include "interrupt.hpp"
#include "render.hpp"
#include "request.hpp"
#include "tellwire/transport.hpp"

#ifdef VX7K_HAVE_SIMULATOR
#include "vx7ksim/simulator.hpp"
#endif

namespace vx7kcli {

namespace {

int list_ports(const Request& request)
{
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

}  // namespace

int run_tool(int argc, char** argv)
{
    std::variant<Request, int> parsed = parse_arguments(argc, argv);
    if (const int* status = std::get_if<int>(&parsed))
        return *status;
    Request& request = std::get<Request>(parsed);
    if (request.command == Command::Ports)
        return list_ports(request);

    install_interrupt_handlers();
    // The whole page source is read and checked before any pack is asked.
    if (const std::optional<int> status = read_page_source(request))
        return *status;
    if (interrupted())
        return interrupt_status();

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

    // Settings are read by the port threads; they are fixed before any starts.
    config::TIMEOUT = request.timeout;
    // Standard output carries records (JSON or raw bytes): the console's
    // Mismatch diagnostic must not land in between.
    if (request.json || request.raw_stdout())
        tellwire::set_mismatch_stream(std::cerr);
    if (request.raw_stdout())
        binary_stdout();

    Console console(!request.json && !request.trace && stderr_is_terminal(), request.ports.size());
    const std::vector<Outcome> outcomes = run_ports(request, console);
    console.end_progress();

    int status = EXIT_OK;
    for (std::size_t i = 0; i < request.ports.size(); ++i) {
        report(request, request.ports[i], outcomes[i], console);
        status = std::max(status, outcomes[i].status);
    }
    return status;
}

}  // namespace vx7kcli
