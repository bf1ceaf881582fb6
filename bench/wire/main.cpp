// SPDX-License-Identifier: Apache-2.0
// bench-wire: identification, the log download and a firmware update, each
// timed in-process from its first command to its last answer on a simulated
// console whose line runs at BAUD_RATE both ways and which answers 2 ms after
// a command has arrived; beside each, the simulator's ideal for what it
// served. The same procedures through a bare termios port show how much of
// any excess is the simulator's own.
//
// Then each job again through a simulated FTDI adapter on that line: at its
// default 16 ms latency timer, and after the low-latency request that the
// port makes when it opens a USB serial port, served by the simulated
// driver (1 ms). Beside them the line's ideal and what the adapter's timer
// held the answers back, which the simulator counts apart.
//
//   bench-wire [--quick]
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "bench/page_file.hpp"
#include "bench/quick.hpp"
#include "bench/raw_port.hpp"
#include "bench/stats.hpp"
#include "bench/table.hpp"
#include "cellgate/battery_vx_interface.hpp"
#include "cellgate/low_latency.hpp"
#include "cellgate/serial_port.hpp"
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
    std::vector<double> held;  // by the adapter
};

// The system's own low-latency request would find no USB serial port in a
// pseudo-terminal: this one takes the simulator's line for one and hands
// the request to the simulated driver.
class SimulatedDriver final : public cellgate::LowLatency {
public:
    explicit SimulatedDriver(vx7ksim::Simulator& sim) : sim_(sim) {}
    bool is_usb_serial(const std::string&) const override { return true; }
    std::string request(std::intptr_t) override
    {
        sim_.request_low_latency();
        return {};
    }
    void refused(const std::string&, const std::string&) override {}

private:
    vx7ksim::Simulator& sim_;
};

// How a run's port is opened, and what sits on its line.
struct Way {
    std::optional<std::chrono::milliseconds> adapter;
    // Opens the console's port; empty: init_serial.
    std::function<cellgate::PortOpener(vx7ksim::Simulator&)> opener;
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
void run_once(const Procedure& procedure, const Way& way, Timings& timings)
{
    vx7ksim::Options options = wire_line();
    options.ftdi_adapter = way.adapter;
    vx7ksim::Simulator sim(options);
    data::BatteryData record;
    cellgate::BatteryVxInterface battery(record, way.opener ? way.opener(sim) : cellgate::PortOpener{});
    const cellgate::PortSession session(battery, sim.port_path());
    const auto start = bench::Clock::now();
    procedure(battery);
    timings.measured.push_back(bench::seconds_since(start));
    const vx7ksim::Served served = sim.served();
    timings.ideal.push_back(bench::Seconds(served.ideal).count());
    timings.held.push_back(bench::Seconds(served.adapter_held).count());
}

const Way bare_line{};

Way raw_termios()
{
    return {std::nullopt, [](vx7ksim::Simulator&) {
                return cellgate::PortOpener(
                    [](const std::string& tty, const config::LineSettings&) -> std::unique_ptr<tellwire::Port> {
                        return std::make_unique<bench::RawPort>(tty);
                    });
            }};
}

// The adapter with its default timer: the port's request goes nowhere.
Way ftdi_default()
{
    return {16ms, {}};
}

// The adapter, asked for low latency as the port asks a USB serial port.
Way ftdi_asked(std::vector<std::unique_ptr<SimulatedDriver>>& drivers)
{
    return {16ms, [&drivers](vx7ksim::Simulator& sim) {
                drivers.push_back(std::make_unique<SimulatedDriver>(sim));
                cellgate::LowLatency& driver = *drivers.back();
                return cellgate::PortOpener([&driver](const std::string& tty, const config::LineSettings& settings) {
                    return cellgate::init_serial_with_latency(tty, driver, settings);
                });
            }};
}

void print(const std::string& what, const Timings& t, bool with_bar)
{
    const double measured = bench::median(t.measured);
    const double ideal = bench::median(t.ideal);
    bench::print({"2", what, bench::duration(measured), "ideal " + bench::duration(ideal),
                  bench::ratio(measured, ideal), with_bar ? bench::bar("<= 1.05x", measured <= 1.05 * ideal) : ""});
}

// The line's ideal beside what the adapter added: "ideal 36.3 ms + 70.1 ms held".
void print_through_adapter(const std::string& what, const Timings& t)
{
    const double measured = bench::median(t.measured);
    const double ideal = bench::median(t.ideal);
    bench::print({"2", what, bench::duration(measured),
                  "ideal " + bench::duration(ideal) + " + " + bench::duration(bench::median(t.held)) + " held",
                  bench::ratio(measured, ideal), ""});
}

// Ours and the floor take turns run by run, and for the first
// `adapter_runs` rounds the adapter's two ways with them.
void compare(const std::string& what, int runs, int adapter_runs, const Procedure& procedure, bool with_floor)
{
    std::vector<std::unique_ptr<SimulatedDriver>> drivers;
    Timings ours;
    Timings floor;
    Timings slow;
    Timings asked;
    for (int i = 0; i < runs; ++i) {
        run_once(procedure, bare_line, ours);
        if (with_floor)
            run_once(procedure, raw_termios(), floor);
        if (i < adapter_runs) {
            run_once(procedure, ftdi_default(), slow);
            run_once(procedure, ftdi_asked(drivers), asked);
            drivers.clear();
        }
    }
    print(what + ", " + std::to_string(runs) + " runs", ours, true);
    if (with_floor)
        print("  the same through a raw termios port", floor, false);
    const std::string adapter_text = adapter_runs == runs ? "" : ", " + std::to_string(adapter_runs) + " runs";
    print_through_adapter("  through an FTDI adapter, 16 ms timer" + adapter_text, slow);
    print_through_adapter("  through it, low latency asked (1 ms)" + adapter_text, asked);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = bench::quick_run(argc, argv);
    const std::string line = std::to_string(config::BAUD_RATE) + " bit/s + 2 ms";

    compare("identify, 6 exchanges, " + line, quick ? 11 : 21, quick ? 5 : 21,
            [](cellgate::BatteryVxInterface& battery) { cellgate::identify(battery); }, true);
    compare("log download, 35 exchanges", quick ? 5 : 11, quick ? 2 : 11,
            [](cellgate::BatteryVxInterface& battery) {
                if (!cellgate::download_log(battery).complete())
                    throw tellwire::Error("the log came incomplete");
            },
            true);

    const std::size_t pages = quick ? 10 : 1000;
    const bench::PageFile file(pages);
    const cellgate::PageImage image = cellgate::PageImage::read(file.path());
    const int update_runs = 3;
    const Procedure flash = [&](cellgate::BatteryVxInterface& battery) {
        cellgate::update_firmware(battery, image, false);
    };
    Timings update;
    for (int i = 0; i < update_runs; ++i)
        run_once(flash, bare_line, update);
    const std::string what = "flash " + std::to_string(pages) + " pages of 512 chars";
    print(what + ", " + std::to_string(update_runs) + " runs", update, true);
    const double measured = bench::median(update.measured);
    const double ideal = bench::median(update.ideal);
    bench::print({"2", "  pages a second", bench::format("%.1f", static_cast<double>(pages) / measured),
                  bench::format("ideal %.1f", static_cast<double>(pages) / ideal), bench::ratio(ideal, measured), ""});
    // A whole update through the adapter runs once each way: at 16 ms it
    // adds some 12 s to the full run's 53 s.
    std::vector<std::unique_ptr<SimulatedDriver>> drivers;
    Timings slow;
    Timings asked;
    run_once(flash, ftdi_default(), slow);
    run_once(flash, ftdi_asked(drivers), asked);
    print_through_adapter("  through an FTDI adapter, 16 ms timer, 1 run", slow);
    print_through_adapter("  through it, low latency asked (1 ms), 1 run", asked);
    return 0;
}
