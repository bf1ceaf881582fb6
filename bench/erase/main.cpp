// SPDX-License-Identifier: Apache-2.0
// bench-erase: how long an update spends between asking for the erase and
// sending its first page, on a simulated console that erases in 600 ms (200
// ms with --quick) on a line at BAUD_RATE with a 2 ms answer latency: once
// for a console that
// reports its total ("Erased sectors: 12 of 64"), where the wait should end
// within one poll interval of the erase, and once for one that does not,
// where the settle rule ends it.
//
//   bench-erase [--quick]
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
#include "cellgate/serial_port.hpp"
#include "frame/battery_data.hpp"
#include "frame/config.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using namespace std::chrono_literals;

// The moments the erase command and the first page command were handed to
// the port, as the procedure wrote them.
struct Stamps {
    std::optional<bench::Clock::time_point> erase;
    std::optional<bench::Clock::time_point> first_page;
};

// The real port, noting when the two commands of interest are written.
class StampingPort final : public tellwire::Port {
public:
    StampingPort(std::unique_ptr<tellwire::Port> inner, Stamps& stamps) : inner_(std::move(inner)), stamps_(stamps) {}

    void write(std::string_view bytes) override
    {
        const auto now = bench::Clock::now();
        if (bytes == "FLASH->ERASE\r")
            stamps_.erase = now;
        else if (bytes.starts_with("FLASH->WRITE_PAGE ") && !stamps_.first_page)
            stamps_.first_page = now;
        inner_->write(bytes);
    }
    std::string read_until(std::string_view terminator) override { return inner_->read_until(terminator); }
    void close() override { inner_->close(); }

private:
    std::unique_ptr<tellwire::Port> inner_;
    Stamps& stamps_;
};

double erase_phase(bool report_total, const cellgate::PageImage& image, std::chrono::milliseconds erase_time)
{
    vx7ksim::Options options;
    options.erase_time = erase_time;
    options.register_port = false;
    options.line_speed = config::BAUD_RATE;
    options.latency = 2ms;
    options.report_erase_total = report_total;
    vx7ksim::Simulator sim(options);

    Stamps stamps;
    data::BatteryData record;
    cellgate::BatteryVxInterface battery(
        record,
        [&stamps](const std::string& tty, const config::LineSettings& settings) -> std::unique_ptr<tellwire::Port> {
            return std::make_unique<StampingPort>(cellgate::init_serial(tty, settings), stamps);
        });
    const cellgate::PortSession session(battery, sim.port_path());
    cellgate::update_firmware(battery, image, false);
    if (!stamps.erase || !stamps.first_page)
        throw std::runtime_error("the update sent no erase or no page");
    return bench::Seconds(*stamps.first_page - *stamps.erase).count();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = bench::quick_run(argc, argv);
    const int runs = quick ? 3 : 5;
    // The settle rule's own wait stays; a shorter erase spares the quick run seconds.
    const std::chrono::milliseconds erase_time = quick ? 200ms : vx7ksim::Options{}.erase_time;
    const bench::PageFile file(2);
    const cellgate::PageImage image = cellgate::PageImage::read(file.path());
    const cellgate::EraseTiming timing;
    const double erase = bench::Seconds(erase_time).count();
    const double poll = bench::Seconds(timing.poll).count();
    const double settle = bench::Seconds(timing.settle).count();

    std::vector<double> with_total;
    std::vector<double> without_total;
    for (int i = 0; i < runs; ++i) {
        with_total.push_back(erase_phase(true, image, erase_time));
        without_total.push_back(erase_phase(false, image, erase_time));
    }
    const std::string times = ", " + std::to_string(runs) + " runs";
    const double reported = bench::median(with_total);
    bench::print({"3", "erase to first page, total reported" + times, bench::duration(reported),
                  "erase " + bench::duration(erase) + " + poll " + bench::duration(poll),
                  bench::ratio(reported, erase + poll), bench::bar("<= 1.00x", reported <= erase + poll)});
    const double settled = bench::median(without_total);
    bench::print({"3", "erase to first page, no total (settle rule)" + times, bench::duration(settled),
                  "erase " + bench::duration(erase) + " + settle " + bench::duration(settle),
                  bench::ratio(settled, erase + settle), ""});
    return 0;
}
