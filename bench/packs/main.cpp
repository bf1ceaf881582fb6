// SPDX-License-Identifier: Apache-2.0
// bench-packs: the wall time of one `vx7k -p ... -p ...` run, start-up
// included, on 1, 4, 16 and 32 simulated packs, for an identification and for a
// firmware update of 1,000 pages (50 with --quick). Every pack answers 2 ms
// after a command (the line itself unpaced, so that a run stays short) and
// erases at once. Packs that run truly side by side take as long as one.
//
// Beside it, the floor: the same procedures on as many bare termios ports,
// one thread each in this process, each with an image of its own. Its ratio
// is what this machine allows, busy as it is, whatever the tool does.
//
// Then an identification recorded in a SQLite history (a store of this run,
// made by a first run), beside the floor of as many bare C clients, one
// process each, sending the same six lines at once: the bar is the tool's
// ratio to one pack within 1.05 times the floor's.
//
//   bench-packs [--quick]
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

#include "bench/child.hpp"
#include "bench/page_file.hpp"
#include "bench/quick.hpp"
#include "bench/raw_port.hpp"
#include "bench/stats.hpp"
#include "bench/table.hpp"
#include "bench/temporary_folder.hpp"
#include "cellgate/battery_vx_interface.hpp"
#include "cellgate/page_image.hpp"
#include "cellgate/port_session.hpp"
#include "cellgate/procedures.hpp"
#include "frame/battery_data.hpp"

namespace {

constexpr std::size_t pack_counts[] = {1, 4, 16, 32};

// The bar of a count against one pack; none below 16.
std::string bar_of(std::size_t count, double wall, double one)
{
    if (count == 16)
        return bench::bar("<= 1.15x", wall <= 1.15 * one);
    if (count == 32)
        return bench::bar("<= 1.20x", wall <= 1.2 * one);
    return "";
}

using Packs = std::vector<std::unique_ptr<bench::Background>>;
// What one floor thread runs on its battery interface; `pack` picks its image.
using Procedure = std::function<void(cellgate::BatteryVxInterface& battery, std::size_t pack)>;

// The tool as the line has it: by default no service history, whose first
// identification and records would be timed too.
std::vector<std::string> command_line(const Packs& packs, std::size_t count, const std::vector<std::string>& command,
                                      const std::vector<std::string>& history = {"--no-history"})
{
    std::vector<std::string> argv{VX7K_PATH};
    argv.insert(argv.end(), history.begin(), history.end());
    for (std::size_t i = 0; i < count; ++i)
        argv.insert(argv.end(), {"-p", packs[i]->first_line()});
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

double floor_run(const Packs& packs, std::size_t count, const Procedure& procedure)
{
    const auto start = bench::Clock::now();
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < count; ++i) {
        threads.emplace_back([&packs, &procedure, i] {
            data::BatteryData record;
            cellgate::BatteryVxInterface battery(
                record, [](const std::string& tty, const config::LineSettings&) -> std::unique_ptr<tellwire::Port> {
                    return std::make_unique<bench::RawPort>(tty);
                });
            const cellgate::PortSession session(battery, packs[i]->first_line());
            procedure(battery, i);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return bench::seconds_since(start);
}

// `count` bare C clients, a process each, started together; until the last ends.
double bare_processes_run(const Packs& packs, std::size_t count)
{
    const auto start = bench::Clock::now();
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < count; ++i)
        threads.emplace_back([&packs, i] { bench::run_ok({BARE_IDENTIFY_PATH, packs[i]->first_line()}); });
    for (std::thread& thread : threads)
        thread.join();
    return bench::seconds_since(start);
}

void print(const std::string& what, const std::vector<std::vector<double>>& times, bool with_bar)
{
    const double one = bench::median(times[0]);
    for (std::size_t c = 0; c < std::size(pack_counts); ++c) {
        const std::size_t count = pack_counts[c];
        const double wall = bench::median(times[c]);
        const std::string packs_text = std::to_string(count) + (count == 1 ? " pack" : " packs");
        bench::print({"5", what + ", " + packs_text, bench::duration(wall),
                      count == 1 ? "" : "1 pack " + bench::duration(one), count == 1 ? "" : bench::ratio(wall, one),
                      with_bar ? bar_of(count, wall, one) : ""});
    }
}

// Every count, ours and the floor, once a round, so that all of them see the
// same machine.
void compare(const std::string& what, const Packs& packs, const std::vector<std::string>& command,
             const Procedure& procedure, int runs)
{
    std::vector<std::vector<double>> ours(std::size(pack_counts));
    std::vector<std::vector<double>> floor(std::size(pack_counts));
    for (int run = 0; run < runs; ++run) {
        for (std::size_t c = 0; c < std::size(pack_counts); ++c) {
            ours[c].push_back(bench::run_ok(command_line(packs, pack_counts[c], command)).seconds);
            floor[c].push_back(floor_run(packs, pack_counts[c], procedure));
        }
    }
    print(what + ", " + std::to_string(runs) + " runs", ours, true);
    print("  floor: raw termios threads", floor, false);
}

// Identifications recorded in a SQLite history, every count against one
// pack, beside the bare processes' own ratio; once a round, as compare().
void compare_recorded(const Packs& packs, int runs)
{
    const bench::TemporaryFolder folder("bench-packs");
    const std::vector<std::string> history{"--history-url", folder.file("packs.sqlite")};
    bench::run_ok(command_line(packs, 1, {"identify"}, history));  // makes the store
    std::vector<std::vector<double>> ours(std::size(pack_counts));
    std::vector<std::vector<double>> floor(std::size(pack_counts));
    for (int run = 0; run < runs; ++run) {
        for (std::size_t c = 0; c < std::size(pack_counts); ++c) {
            ours[c].push_back(bench::run_ok(command_line(packs, pack_counts[c], {"identify"}, history)).seconds);
            floor[c].push_back(bare_processes_run(packs, pack_counts[c]));
        }
    }
    const double one = bench::median(ours[0]);
    const double bare_one = bench::median(floor[0]);
    for (std::size_t c = 0; c < std::size(pack_counts); ++c) {
        const std::size_t count = pack_counts[c];
        const double wall = bench::median(ours[c]);
        const double bare = bench::median(floor[c]);
        const std::string packs_text = std::to_string(count) + (count == 1 ? " pack" : " packs");
        const std::string bar = count == 32 ? bench::bar("<= floor x 1.05", wall / one <= 1.05 * bare / bare_one) : "";
        bench::print({"5", "identify, SQLite history, " + packs_text + ", " + std::to_string(runs) + " runs",
                      bench::duration(wall), count == 1 ? "" : "1 pack " + bench::duration(one),
                      count == 1 ? "" : bench::ratio(wall, one), bar});
        bench::print({"5", "  floor: " + std::to_string(count) + (count == 1 ? " bare C process" : " bare C processes"), bench::duration(bare),
                      count == 1 ? "" : "1 process " + bench::duration(bare_one),
                      count == 1 ? "" : bench::ratio(bare, bare_one), ""});
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // A reader that goes away (| head) must not end this program before it
    // has stopped the consoles it started.
    std::signal(SIGPIPE, SIG_IGN);
    const bool quick = bench::quick_run(argc, argv);
    Packs packs;
    for (std::size_t i = 0; i < pack_counts[std::size(pack_counts) - 1]; ++i)
        packs.push_back(std::make_unique<bench::Background>(std::vector<std::string>{
            VX7K_SIM_PATH, "--no-register", "--latency-ms", "2", "--erase-ms", "0", "--report-erase-total"}));

    compare("identify, 2 ms answers", packs, {"identify"},
            [](cellgate::BatteryVxInterface& battery, std::size_t) { cellgate::identify(battery); }, quick ? 11 : 31);
    compare_recorded(packs, quick ? 11 : 31);

    const std::size_t pages = quick ? 50 : 1000;
    const bench::PageFile file(pages);
    std::vector<cellgate::PageImage> images;
    for (std::size_t i = 0; i < packs.size(); ++i)
        images.push_back(cellgate::PageImage::read(file.path()));
    compare("flash " + std::to_string(pages) + " pages", packs, {"flash", file.path()},
            [&images](cellgate::BatteryVxInterface& battery, std::size_t pack) {
                cellgate::update_firmware(battery, images[pack], false);
            },
            3);
    return 0;
}
