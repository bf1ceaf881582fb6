// SPDX-License-Identifier: Apache-2.0
// bench-memory: the peak resident memory of `vx7k -p PORT flash FILE` for
// 1,000 pages and for 100,000 (10,000 with --quick), each of 512 characters,
// against an unpaced simulated console that erases at once. A tool that
// streams its checked pages stays as small for the large file as for the
// small one; one that holds the image grows by its size (51 MB here).
//
// The kernel counts a child's peak as at least its parent's, so this program
// keeps the console out of itself and says when its own peak is what it saw.
//
//   bench-memory [--quick]
#include <csignal>
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "bench/child.hpp"
#include "bench/page_file.hpp"
#include "bench/quick.hpp"
#include "bench/stats.hpp"
#include "bench/table.hpp"

namespace {

double peak_mib(const std::string& port, const bench::PageFile& file, int runs)
{
    std::vector<double> peaks;
    for (int i = 0; i < runs; ++i) {
        const bench::Finished run = bench::run_ok({VX7K_PATH, "--no-history", "-p", port, "flash", file.path()});
        peaks.push_back(static_cast<double>(run.peak_rss_kib) / 1024.0);
    }
    return bench::median(peaks);
}

std::string mib(double value) { return bench::format("%.1f MiB", value); }

// This process's own peak, the floor of every figure it takes of a child.
double own_peak_mib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:"))
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // A reader that goes away (| head) must not end this program before it
    // has stopped the consoles it started.
    std::signal(SIGPIPE, SIG_IGN);
    const bool quick = bench::quick_run(argc, argv);
    constexpr std::size_t small_pages = 1000;
    const std::size_t large_pages = quick ? 10000 : 100000;
    constexpr int runs = 3;

    const bench::Background sim({VX7K_SIM_PATH, "--no-register", "--erase-ms", "0", "--report-erase-total"});
    const bench::PageFile small(small_pages);
    const bench::PageFile large(large_pages);
    const double small_peak = peak_mib(sim.first_line(), small, runs);
    const double large_peak = peak_mib(sim.first_line(), large, runs);
    const double floor = own_peak_mib();
    const std::string each = " pages, " + std::to_string(runs) + " runs";
    bench::print({"4", "vx7k flash peak memory, " + std::to_string(small_pages) + each, mib(small_peak), "", "", ""});
    bench::print({"4", "vx7k flash peak memory, " + std::to_string(large_pages) + each, mib(large_peak),
                  std::to_string(small_pages) + " pages " + mib(small_peak),
                  bench::format("%+.1f MiB", large_peak - small_peak),
                  bench::bar("within 1 MiB", large_peak - small_peak <= 1.0 && small_peak - large_peak <= 1.0)});
    if (small_peak <= floor + 0.5)
        bench::print({"4", "  (this program's own peak is " + mib(floor) + ": the figures above may be it)", "", "",
                      "", ""});
    if (small_peak <= floor + 0.5)
        bench::print({"4", "  (this program's own peak is " + mib(floor) + ": the figures above may be it)", "", "",
                      "", ""});
    return 0;
}
