// SPDX-License-Identifier: Apache-2.0
// bench-startup: the wall time of `vx7k --version` and `vx7k ports` as
// whole processes, from spawn to reaping, next to /bin/true (what starting
// any process costs here) and to pyserial's `python3 -m
// serial.tools.list_ports` (what a technician's script pays to list ports).
//
//   bench-startup [--quick]
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/child.hpp"
#include "bench/quick.hpp"
#include "bench/stats.hpp"
#include "bench/table.hpp"

namespace {

struct Program {
    std::vector<std::string> argv;
    std::vector<double> seconds;
};

}  // namespace

int main(int argc, char** argv)
{
    const int runs = bench::quick_run(argc, argv) ? 15 : 41;
    constexpr int warm_up = 3;
    const bool have_python = ::access("/usr/bin/python3", X_OK) == 0;
    std::vector<Program> programs = {
        {{VX7K_PATH, "--version"}, {}},
        {{"/bin/true"}, {}},
        {{VX7K_PATH, "ports"}, {}},
        {{"/usr/bin/python3", "-m", "serial.tools.list_ports"}, {}},
    };
    if (!have_python || bench::run_process(programs[3].argv).status != 0)
        programs.pop_back();

    // Each in turn, run after run, so that all see the same machine.
    for (int run = 0; run < warm_up + runs; ++run) {
        for (Program& program : programs) {
            const double seconds = bench::run_ok(program.argv).seconds;
            if (run >= warm_up)
                program.seconds.push_back(seconds);
        }
    }
    const std::string each = ", " + std::to_string(runs) + " runs";
    const double version = bench::median(programs[0].seconds);
    const double nothing = bench::median(programs[1].seconds);
    bench::print({"6", "vx7k --version" + each, bench::duration(version), "/bin/true " + bench::duration(nothing),
                  bench::ratio(version, nothing), ""});
    const double ports = bench::median(programs[2].seconds);
    if (programs.size() < 4) {
        bench::print({"6", "vx7k ports" + each, bench::duration(ports), "pyserial is not installed", "", ""});
        return 0;
    }
    const double list_ports = bench::median(programs[3].seconds);
    bench::print({"6", "vx7k ports" + each, bench::duration(ports),
                  "pyserial list_ports " + bench::duration(list_ports), bench::ratio(ports, list_ports), ""});
    return 0;
}
