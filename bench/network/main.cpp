// SPDX-License-Identifier: Apache-2.0
// bench-network: a 200-page update (a 50-page one with --quick) through
// ser2net on 127.0.0.1, in RFC 2217 mode and raw, beside the same update on
// the pseudo-terminal that ser2net serves, in the same run, rounds taken in
// turn. The simulated console runs at BAUD_RATE with a 2 ms answer latency,
// so each run pays a real line's time; the ratio is what the network adds.
// ser2net runs with its own TCP defaults (Nagle's algorithm on). It waits a
// few characters' time before it passes on what the line sent (chardelay, at
// least 1 ms); the ratio rows have that off, as docs/network-ports.md
// advises, and one more row shows what it costs when left on.
//
//   bench-network [--quick]
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "bench/page_file.hpp"
#include "bench/quick.hpp"
#include "bench/stats.hpp"
#include "bench/table.hpp"
#include "cellgate/battery_vx_interface.hpp"
#include "cellgate/page_image.hpp"
#include "cellgate/port_session.hpp"
#include "cellgate/procedures.hpp"
#include "frame/battery_data.hpp"
#include "frame/config.hpp"
#include "testsupport/ser2net.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::Ser2net;

double update_seconds(const std::string& port, const cellgate::PageImage& image)
{
    data::BatteryData record;
    cellgate::BatteryVxInterface battery(record);
    const cellgate::PortSession session(battery, port);
    const auto start = bench::Clock::now();
    cellgate::update_firmware(battery, image, false);
    return bench::seconds_since(start);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!Ser2net::installed()) {
        bench::print({"10", "update through ser2net: ser2net is not installed", "", "", "", ""});
        return 0;
    }
    const bool quick = bench::quick_run(argc, argv);
    const int rounds = quick ? 2 : 5;
    const std::size_t pages = quick ? 50 : 200;
    const bench::PageFile file(pages, 128);
    const cellgate::PageImage image = cellgate::PageImage::read(file.path());

    vx7ksim::Options options;
    options.register_port = false;
    options.line_speed = config::BAUD_RATE;
    options.latency = 2ms;
    options.report_erase_total = true;
    options.erase_time = 50ms;
    // A console of its own for each way: a server lets go of its device a
    // moment after its client has, and two readers of one pseudo-terminal
    // would share its bytes.
    vx7ksim::Simulator sim(options);
    vx7ksim::Simulator rfc2217_sim(options);
    vx7ksim::Simulator raw_sim(options);
    vx7ksim::Simulator delaying_sim(options);
    Ser2net rfc2217(rfc2217_sim.port_path(), Ser2net::Mode::Rfc2217);
    Ser2net raw(raw_sim.port_path(), Ser2net::Mode::Raw);
    Ser2net delaying(delaying_sim.port_path(), Ser2net::Mode::Rfc2217, true);

    std::vector<double> local_runs, rfc2217_runs, raw_runs, delaying_runs;
    for (int i = 0; i < rounds; ++i) {
        local_runs.push_back(update_seconds(sim.port_path(), image));
        rfc2217_runs.push_back(update_seconds(rfc2217.url(), image));
        raw_runs.push_back(update_seconds(raw.url(), image));
        delaying_runs.push_back(update_seconds(delaying.url(), image));
    }
    const double local = bench::median(local_runs);
    const std::string what = std::to_string(pages) + "-page update via ser2net, ";
    const std::string runs = ", " + std::to_string(rounds) + " runs";
    const std::string against = "pty " + bench::duration(local);
    for (const auto& [mode, samples, bar] :
         {std::tuple{"rfc2217", &rfc2217_runs, true}, std::tuple{"raw", &raw_runs, true},
          std::tuple{"chardelay on", &delaying_runs, false}}) {
        const double ours = bench::median(*samples);
        bench::print({"10", what + mode + runs, bench::duration(ours), against, bench::ratio(ours, local),
                      bar ? bench::bar("<= 1.05x", ours <= 1.05 * local) : ""});
    }
    return 0;
}
