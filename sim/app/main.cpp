// SPDX-License-Identifier: Apache-2.0
// vx7k-sim: serves a simulated VX7K console on a pseudo-terminal until
// SIGINT or SIGTERM. The port path is the first and only line it prints on
// standard output, so a script can read it and go on. What it served, and the
// ideal time of that, goes to standard error on SIGUSR1 and at the end, so a
// benchmark can hold its own time against it.
#include <csignal>
#include <exception>
#include <iostream>
#include <utility>

#include <signal.h>

#include "command_line.hpp"
#include "vx7ksim/simulator.hpp"

int main(int argc, char** argv)
{
    vx7ksim_app::CommandLine line = vx7ksim_app::parse_command_line(argc, argv);
    if (line.exit_status)
        return *line.exit_status;

    // Blocked before the serving thread starts, so only sigwait sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        vx7ksim::Simulator simulator(std::move(line.options));
        std::cout << simulator.port_path() << std::endl;
        for (int signal = 0; signal != SIGINT && signal != SIGTERM;) {
            sigwait(&signals, &signal);
            std::cerr << "vx7k-sim: " << vx7ksim::describe(simulator.served()) << std::endl;
        }
    } catch (const std::exception& error) {
        std::cerr << "vx7k-sim: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
