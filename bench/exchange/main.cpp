// SPDX-License-Identifier: Apache-2.0
// bench-exchange: one R209 exchange against an unpaced simulated console,
// three ways on the same pseudo-terminal: through init_serial and
// tellwire::_read (ours), with nothing but termios, write and poll (the
// floor), and as a pyserial script does it with read_until.
//
//   bench-exchange [--quick]
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>

#include "bench/quick.hpp"
#include "bench/stats.hpp"
#include "bench/table.hpp"
#include "cellgate/serial_port.hpp"
#include "tellwire/transport.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using bench::Clock;

// The raw exchange compares this as a prefix, since its buffer also holds everything up to the
// prompt; the tellwire exchange must return exactly this text.
constexpr std::string_view expected_answer = "209 = 17";

// Samples are appended, so one vector gathers a way's times over all rounds. An exchange that
// throws leaves no sample and ends the run.
template <typename Exchange>
void time_each(int count, std::vector<double>& samples, Exchange&& exchange)
{
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        exchange();
        // The elapsed time is computed before push_back runs, so a growing vector adds nothing to
        // the sample it stores.
        samples.push_back(bench::seconds_since(start));
    }
}

// R209 on a bare descriptor: write, then poll and read until the ready
// prompt; the answer's first line is checked, nothing more.
class RawLine {
public:
    explicit RawLine(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        // A throw here skips the destructor, which is right because there is no descriptor to
        // close.
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + path);
        // Raw mode matters for the prompt: a terminal in its usual line mode may turn the carriage
        // return into a newline and hold input back until a line is complete, and "Ready.\r" would
        // never be found. The flush drops input left over from before.
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::cfsetspeed(&t, B115200);
        ::tcsetattr(fd_, TCSANOW, &t);
        ::tcflush(fd_, TCIFLUSH);
    }
    ~RawLine() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;

    void exchange()
    {
        constexpr std::string_view cmd = "R209\r";
        if (::write(fd_, cmd.data(), cmd.size()) != static_cast<ssize_t>(cmd.size()))
            throw std::runtime_error("write failed");
        answer_.clear();
        char buffer[256];
        // One answer can arrive in pieces, such as "Rea" and then "dy.\r", so the search covers
        // all the text gathered so far. Reading up to the prompt also keeps the tail of this
        // answer out of the next exchange.
        while (answer_.find("Ready.\r") == std::string::npos) {
            pollfd p{fd_, POLLIN, 0};
            // The 1000 ms limit applies to each wait, not to the whole exchange; a timeout (0) and
            // an error (-1) both end it.
            if (::poll(&p, 1, 1000) <= 0)
                throw std::runtime_error("no answer");
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                throw std::runtime_error("read failed");
            answer_.append(buffer, static_cast<std::size_t>(n));
        }
        if (!answer_.starts_with(expected_answer))
            throw std::runtime_error("unexpected answer");
    }

private:
    int fd_;
    std::string answer_;
};

// The pyserial script's own timings, in seconds; empty when Debian's python
// has no pyserial.
std::vector<double> pyserial_samples(const std::string& port, int count, int warm_up)
{
    // PYSERIAL_EXCHANGE must be a string literal, as it is joined to its neighbours at compile
    // time. The script's error output is discarded; its exit status tells of a failure.
    const std::string command = "/usr/bin/python3 " PYSERIAL_EXCHANGE " " + port + " " + std::to_string(count) +
                                " " + std::to_string(warm_up) + " 2>/dev/null";
    std::vector<double> samples;
    std::FILE* out = ::popen(command.c_str(), "r");
    if (!out)
        return samples;
    long long nanoseconds = 0;
    // The script prints whole nanoseconds: 250000 becomes 0.00025 s. Reading stops at the end of
    // the output or at the first text that is not a number.
    while (std::fscanf(out, "%lld", &nanoseconds) == 1)
        samples.push_back(static_cast<double>(nanoseconds) * 1e-9);
    // A failed script may have printed some times already; they are dropped, so that callers see
    // either a complete run or an empty vector.
    if (::pclose(out) != 0)
        samples.clear();
    return samples;
}

// The caller judges the bar; an empty one marks a row without a limit.
void print_pair(const char* what, double ours, double against, const char* against_name, const std::string& bar)
{
    bench::print({"1", what, bench::duration(ours), std::string(against_name) + " " + bench::duration(against),
                  bench::ratio(ours, against), bar});
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = bench::quick_run(argc, argv);
    const int per_round = quick ? 400 : 1000;
    constexpr int rounds = 5;
    constexpr int warm_up = 100;

    vx7ksim::Options options;
    options.register_port = false;
    vx7ksim::Simulator sim(options);

    // The three take turns, so that none of them gets the warmer machine.
    std::vector<double> ours;
    std::vector<double> floor;
    std::vector<double> pyserial;
    bool have_pyserial = true;
    for (int round = 0; round < rounds; ++round) {
        {
            // This block ends before the next way opens the same path, because two readers on one
            // terminal would take bytes from each other's answers.
            auto port = cellgate::init_serial(sim.port_path());
            const auto exchange = [&] {
                if (tellwire::_read(*port, 209) != expected_answer)
                    throw std::runtime_error("unexpected answer");
            };
            std::vector<double> ignored;
            time_each(warm_up, ignored, exchange);
            time_each(per_round, ours, exchange);
        }
        {
            RawLine line(sim.port_path());
            std::vector<double> ignored;
            time_each(warm_up, ignored, [&] { line.exchange(); });
            time_each(per_round, floor, [&] { line.exchange(); });
        }
        if (have_pyserial) {
            const std::vector<double> samples = pyserial_samples(sim.port_path(), per_round, warm_up);
            // After one empty result the later rounds no longer start the script, and the report
            // leaves out its comparisons.
            have_pyserial = !samples.empty();
            pyserial.insert(pyserial.end(), samples.begin(), samples.end());
        }
    }

    const double ours_median = bench::median(ours);
    const double ours_p99 = bench::quantile(ours, 0.99);
    const std::string samples = std::to_string(ours.size());
    const double floor_median = bench::median(floor);
    // The joined title is a temporary that lives until the whole call ends, so its c_str() stays
    // valid inside print_pair. With a floor of 50 us the bar holds up to 60 us.
    print_pair(("R209 exchange, unpaced, median of " + samples).c_str(), ours_median, floor_median, "raw termios",
               bench::bar("<= 1.20x", ours_median <= 1.2 * floor_median));
    print_pair("R209 exchange, 99th percentile", ours_p99, bench::quantile(floor, 0.99), "raw termios", "");
    if (!have_pyserial) {
        bench::print({"1", "R209 exchange against pyserial", "", "python3-serial is not installed", "", ""});
        return 0;
    }
    const double pyserial_median = bench::median(pyserial);
    print_pair(("R209 exchange, unpaced, median of " + samples).c_str(), ours_median, pyserial_median, "pyserial",
               bench::bar("<= 0.30x", ours_median <= 0.3 * pyserial_median));
    print_pair("R209 exchange, 99th percentile", ours_p99, bench::quantile(pyserial, 0.99), "pyserial", "");
    return 0;
}
