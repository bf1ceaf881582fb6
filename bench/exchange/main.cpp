// bench-exchange: how long one parameter read takes through init_serial and
// tellwire, against an unpaced simulated console, next to the same exchange
// done with nothing but termios and poll on the same pseudo-terminal; and how
// long a whole identification takes.
//
//   bench-exchange [exchanges]     (default 5000)
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>

#include "cellgate/battery_vx_interface.hpp"
#include "cellgate/serial_port.hpp"
#include "tellwire/commands.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double median_us;
    double p99_us;
};

Figures figures(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * static_cast<double>(samples.size())))];
    };
    return {at(0.5), at(0.99)};
}

template <typename F>
std::vector<double> time_each(int count, F&& exchange)
{
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        exchange();
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return samples;
}

// R209 with a bare descriptor: write, poll and read until the ready prompt,
// take the number from the first line.
class RawLine {
public:
    explicit RawLine(const std::string& path)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + path);
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::cfsetspeed(&t, B115200);
        ::tcsetattr(fd_, TCSANOW, &t);
        ::tcflush(fd_, TCIFLUSH);
    }
    ~RawLine() { ::close(fd_); }
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;

    long read_address()
    {
        constexpr std::string_view cmd = "R209\r";
        if (::write(fd_, cmd.data(), cmd.size()) != static_cast<ssize_t>(cmd.size()))
            throw std::runtime_error("write failed");
        std::string answer;
        char buffer[256];
        while (answer.find("Ready.\r") == std::string::npos) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0)
                throw std::runtime_error("no answer");
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                throw std::runtime_error("read failed");
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        long value = -1;
        const auto eq = answer.find("= ");
        std::from_chars(answer.data() + eq + 2, answer.data() + answer.size(), value);
        return value;
    }

private:
    int fd_ = -1;
};

void print(const char* what, const Figures& f)
{
    std::printf("%-44s median %8.1f us   p99 %8.1f us\n", what, f.median_us, f.p99_us);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
    constexpr int warm_up = 200;

    vx7ksim::Options options;
    options.register_port = false;
    vx7ksim::Simulator sim(options);
    std::printf("R209 exchanges against an unpaced simulated console on %s, %d samples each\n",
                sim.port_path().c_str(), count);

    // The two ways take turns, so that neither gets the warmer machine.
    constexpr int rounds = 5;
    std::vector<double> port_samples;
    std::vector<double> raw_samples;
    for (int round = 0; round < rounds; ++round) {
        {
            auto port = cellgate::init_serial(sim.port_path());
            time_each(warm_up, [&] { tellwire::read_mdb_address(*port); });
            const auto samples = time_each(count / rounds, [&] {
                if (tellwire::read_mdb_address(*port) != 17)
                    throw std::runtime_error("wrong address");
            });
            port_samples.insert(port_samples.end(), samples.begin(), samples.end());
        }
        {
            RawLine line(sim.port_path());
            time_each(warm_up, [&] { line.read_address(); });
            const auto samples = time_each(count / rounds, [&] {
                if (line.read_address() != 17)
                    throw std::runtime_error("wrong address");
            });
            raw_samples.insert(raw_samples.end(), samples.begin(), samples.end());
        }
    }
    const Figures through_port = figures(port_samples);
    const Figures raw = figures(raw_samples);
    print("init_serial + tellwire::read_mdb_address", through_port);
    print("baseline: raw termios + poll", raw);
    std::printf("%-44s %8.2fx\n", "ratio of medians", through_port.median_us / raw.median_us);

    data::BatteryData battery;
    cellgate::BatteryVxInterface bms(battery);
    bms.set_interface(sim.port_path());
    bms.open_interface();
    const int identifications = std::max(20, count / 20);
    time_each(20, [&] { bms.identify_battery(); });
    const Figures identify = figures(time_each(identifications, [&] { bms.identify_battery(); }));
    std::printf("identify_battery (EXIT + 5 reads), %d runs:\n", identifications);
    print("  identify_battery", identify);
    return 0;
}
