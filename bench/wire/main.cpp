// bench-wire: identification, the log download and a firmware update, each
// timed in-process from its first command to its last answer on a simulated
// console whose line runs at BAUD_RATE both ways and which answers 2 ms after
// a command has arrived; beside each, the simulator's ideal for what it
// served. The same procedures through a bare termios port show how much of
// any excess is the simulator's own.
//
//   bench-wire [--quick]
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "bench/page_file.hpp"
#include "bench/quick.hpp"
#include "bench/raw_port.hpp"
#include "bench/stats.hpp"
#include "bench/table.hpp"
#include "cellgate/battery_vx_interface.hpp"
#include "cellgate/page_image.hpp"
#include "cellgate/port_session.hpp"
#include "cellgate/procedures.hpp"
#include "frame/battery_data.hpp"
#include "frame/config.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using namespace std::chrono_literals;
using Procedure = std::function<void(cellgate::BatteryVxInterface&)>;

struct Timings {
    std::vector<double> measured;
    std::vector<double> ideal;
};

vx7ksim::Options wire_line()
{
    vx7ksim::Options options;
    options.register_port = false;
    options.line_speed = config::BAUD_RATE;
    options.latency = 2ms;
    // The erase and its wait are bench-erase's; here it is one exchange.
    options.erase_time = 0ms;
    options.report_erase_total = true;
    return options;
}

// One run on a fresh console: the port opened first, then only the procedure
// timed, then what the console served.
void run_once(const Procedure& procedure, const cellgate::PortOpener& opener, Timings& timings)
{
    vx7ksim::Simulator sim(wire_line());
    data::BatteryData record;
    cellgate::BatteryVxInterface battery(record, opener);
    const cellgate::PortSession session(battery, sim.port_path());
    const auto start = bench::Clock::now();
    procedure(battery);
    timings.measured.push_back(bench::seconds_since(start));
    timings.ideal.push_back(bench::Seconds(sim.served().ideal).count());
}

cellgate::PortOpener raw_opener()
{
    return [](const std::string& tty) -> std::unique_ptr<tellwire::Port> {
        return std::make_unique<bench::RawPort>(tty);
    };
}

void print(const std::string& what, const Timings& t, bool with_bar)
{
    const double measured = bench::median(t.measured);
    const double ideal = bench::median(t.ideal);
    bench::print({"2", what, bench::duration(measured), "ideal " + bench::duration(ideal),
                  bench::ratio(measured, ideal), with_bar ? bench::bar("<= 1.05x", measured <= 1.05 * ideal) : ""});
}

// Ours and the floor take turns run by run.
void compare(const std::string& what, int runs, const Procedure& procedure, bool with_floor)
{
    Timings ours;
    Timings floor;
    for (int i = 0; i < runs; ++i) {
        run_once(procedure, {}, ours);
        if (with_floor)
            run_once(procedure, raw_opener(), floor);
    }
    print(what + ", " + std::to_string(runs) + " runs", ours, true);
    if (with_floor)
        print("  the same through a raw termios port", floor, false);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = bench::quick_run(argc, argv);
    const std::string line = std::to_string(config::BAUD_RATE) + " bit/s + 2 ms";

    compare("identify, 6 exchanges, " + line, quick ? 11 : 21,
            [](cellgate::BatteryVxInterface& battery) { cellgate::identify(battery); }, true);
    compare("log download, 35 exchanges", quick ? 5 : 11,
            [](cellgate::BatteryVxInterface& battery) {
                if (!cellgate::download_log(battery).complete())
                    throw tellwire::Error("the log came incomplete");
            },
            true);

    const std::size_t pages = quick ? 10 : 1000;
    const bench::PageFile file(pages);
    const cellgate::PageImage image = cellgate::PageImage::read(file.path());
    const int update_runs = 3;
    Timings update;
    for (int i = 0; i < update_runs; ++i)
        run_once([&](cellgate::BatteryVxInterface& battery) { cellgate::update_firmware(battery, image, false); }, {},
                 update);
    const std::string what = "flash " + std::to_string(pages) + " pages of 512 chars";
    print(what + ", " + std::to_string(update_runs) + " runs", update, true);
    const double measured = bench::median(update.measured);
    const double ideal = bench::median(update.ideal);
    bench::print({"2", "  pages a second", bench::format("%.1f", static_cast<double>(pages) / measured),
                  bench::format("ideal %.1f", static_cast<double>(pages) / ideal), bench::ratio(ideal, measured), ""});
    return 0;
}
