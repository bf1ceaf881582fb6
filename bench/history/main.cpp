// SPDX-License-Identifier: Apache-2.0
// bench-history: what the service history adds to an operation's wall time,
// beside the same operation without a history, on a SQLite file and, where a
// server can be started, on PostgreSQL over a local socket:
//
//  - in-process, with the store already open: an identification, with the
//    look at the pack's last update that vx7k adds to it, and a firmware
//    update, each recorded from `started` to its outcome as vx7k records it.
//    The update is identified first on both sides, as vx7k does for its
//    record, so that both sides send the same lines;
//  - the whole `vx7k -p PORT identify` process, start-up and the store's
//    opening and closing included, against `vx7k --no-history`;
//  - on the paced line, both of those and a bare C client that sends the
//    same six lines and reads their answers, turn about, each against the
//    ideal of an identification on that line; and the floor of a program on
//    Qt, the bare client plus an empty Qt program's time over /bin/true, and
//    vx7k's own, the same with `vx7k --version` for the empty program.
//
// Each on a simulated pack whose line is paced as in bench-wire (BAUD_RATE
// both ways, answers 2 ms after a command has arrived) and on an unpaced
// one. Every store is a temporary one of this run. The bar: 5 ms added.
//
//   bench-history [--quick]
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "bench/child.hpp"
#include "bench/page_file.hpp"
#include "bench/quick.hpp"
#include "bench/stats.hpp"
#include "bench/table.hpp"
#include "stores.hpp"
#include "cellgate/battery_vx_interface.hpp"
#include "servicebook/history.hpp"
#include "cellgate/page_image.hpp"
#include "cellgate/port_session.hpp"
#include "cellgate/procedures.hpp"
#include "frame/battery_data.hpp"
#include "frame/config.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using benchhistory::PostgresqlServer;
using benchhistory::TemporaryFolder;

constexpr double BAR = 0.005;

// A simulated pack in a program of its own, as vx7k meets one.
struct Line {
    std::string name;
    bench::Background console;
    const std::string& port() const { return console.first_line(); }
};

std::unique_ptr<Line> start_line(const std::string& name, bool paced)
{
    std::vector<std::string> argv{VX7K_SIM_PATH, "--no-register", "--erase-ms", "0", "--report-erase-total"};
    if (paced)
        argv.insert(argv.end(), {"--line-speed", std::to_string(config::BAUD_RATE), "--latency-ms", "2"});
    return std::unique_ptr<Line>(new Line{name, bench::Background(argv)});
}

// One operation on a port that is already open; with a history, recorded as
// vx7k records it.
struct Job {
    std::string what;
    const Line* line = nullptr;
    const cellgate::PageImage* image = nullptr;  // an update of it, else an identification
    int runs = 0;
};

void run_job(cellgate::BatteryVxInterface& battery, const std::string& port, const Job& job,
             servicebook::History* history)
{
    const auto body = [&](const cellgate::Context& context) {
        const data::BatteryRecord pack = cellgate::identify(battery, context);
        if (job.image != nullptr)
            cellgate::update_firmware(battery, *job.image, false, {}, context);
        else if (history != nullptr)
            history->last_update(pack.serial_number);
    };
    if (history == nullptr) {
        body({});
        return;
    }
    servicebook::Recording recording = job.image != nullptr ? history->begin_update(port, *job.image)
                                                         : history->begin(port, cellgate::Operation::Identify);
    cellgate::Context recorded;
    recorded.observer = &recording.observer();
    body(recorded);
    recording.finish(servicebook::Outcome::Ok);
}

// From the first step of the record (or of the operation, without one) to
// the last; the port is opened before and closed after, as in vx7k.
double timed_job(const std::string& port, const Job& job, servicebook::History* history)
{
    data::BatteryData record;
    cellgate::BatteryVxInterface battery(record);
    const cellgate::PortSession session(battery, port);
    const auto start = bench::Clock::now();
    run_job(battery, port, job, history);
    return bench::seconds_since(start);
}

void print(const std::string& what, const std::vector<double>& with, const std::vector<double>& without)
{
    const double ours = bench::median(with);
    const double bare = bench::median(without);
    const double added = ours - bare;
    bench::print({"8", what, bench::duration(ours), "no history " + bench::duration(bare),
                  bench::format("%+.2f ms", added * 1e3), bench::bar("<= 5 ms", added <= BAR)});
}

// With and without a history, run by run, the order turned each round so
// that neither side always follows the other; a warm-up round first.
void compare(const std::string& what, int runs, const std::function<double(bool)>& run_with)
{
    run_with(false);
    run_with(true);
    std::vector<double> with;
    std::vector<double> without;
    for (int i = 0; i < runs; ++i) {
        const bool first = i % 2 == 0;
        (first ? with : without).push_back(run_with(first));
        (first ? without : with).push_back(run_with(!first));
    }
    print(what + ", " + std::to_string(runs) + " runs", with, without);
}

// With the store open throughout, as a window or a long run keeps it.
void in_process(const std::string& store, const std::string& location, const std::vector<Job>& jobs)
{
    const std::unique_ptr<servicebook::History> history = servicebook::History::open(location, {"bench-history", "0"});
    for (const Job& job : jobs) {
        compare(store + ", in-process " + job.what + ", " + job.line->name, job.runs,
                [&](bool with) { return timed_job(job.line->port(), job, with ? history.get() : nullptr); });
    }
}

// Each process opens the store as the only program that does, and closes it last.
void whole_process(const std::string& store, const std::string& location, const std::vector<const Line*>& lines,
                   int runs)
{
    for (const Line* line : lines) {
        const std::vector<std::string> with{VX7K_PATH, "--history-url", location, "-p", line->port(), "identify"};
        const std::vector<std::string> without{VX7K_PATH, "--no-history", "-p", line->port(), "identify"};
        compare(store + ", vx7k -p PORT identify, " + line->name, runs,
                [&](bool recorded) { return bench::run_ok(recorded ? with : without).seconds; });
    }
}

// The least time the paced line needs for an identification: every byte of
// its six lines and their answers at the line speed, and six 2 ms answers.
double identification_ideal()
{
    const std::vector<std::string> lines{"EXIT", "R209", "R0", "R0", "R210", "R11"};
    std::size_t bytes = 0;
    for (const std::string& line : lines)
        bytes += line.size() + 1;
    for (const auto& answer : vx7ksim::Simulator::answers({}, lines))
        bytes += answer ? answer->size() : 0;
    return static_cast<double>(bytes) * 10.0 / config::BAUD_RATE + 0.002 * static_cast<double>(lines.size());
}

// A whole process near its line time: vx7k with the history, without it, and
// the bare client, turn about, the order turned each round.
void whole_process_paced(const std::string& store, const std::string& location, const Line& paced, int runs,
                         double bar)
{
    const std::vector<std::vector<std::string>> ways{
        {VX7K_PATH, "--history-url", location, "-p", paced.port(), "identify"},
        {VX7K_PATH, "--no-history", "-p", paced.port(), "identify"},
        {BARE_IDENTIFY_PATH, paced.port()},
        {EMPTY_QT_PATH},
        {"/bin/true"},
        {VX7K_PATH, "--version"},
    };
    std::vector<std::vector<double>> times(ways.size());
    for (const auto& way : ways)
        bench::run_ok(way);
    for (int i = 0; i < runs; ++i) {
        for (std::size_t k = 0; k < ways.size(); ++k) {
            const std::size_t way = (k + static_cast<std::size_t>(i)) % ways.size();
            times[way].push_back(bench::run_ok(ways[way]).seconds);
        }
    }
    const double ideal = identification_ideal();
    const double bare = bench::median(times[2]);
    const auto row = [&](const std::string& what, const std::vector<double>& t, const std::string& limit,
                         double ratio_bar) {
        const double ours = bench::median(t);
        bench::print({"9", what, bench::duration(ours),
                      "ideal " + bench::duration(ideal) + ", bare C " + bench::duration(bare),
                      bench::ratio(ours, ideal), limit.empty() ? "" : bench::bar(limit, ours <= ratio_bar * ideal)});
    };
    const std::string runs_text = ", " + std::to_string(runs) + " runs";
    row(store + ", vx7k identify process, paced" + runs_text, times[0], bench::format("<= %.2fx", bar), bar);
    row("  the same with --no-history", times[1], "", 0);
    row("  bare C client, the same six exchanges", times[2], "", 0);
    // No program on Qt goes below this on this machine.
    const double qt_start = bench::median(times[3]) - bench::median(times[4]);
    row("  floor: bare C plus Qt's own start (" + bench::duration(qt_start) + ")", {bare + qt_start}, "", 0);
    // Nor vx7k below this: its libraries loaded and its command line read,
    // with no port and no store.
    const double tool_start = bench::median(times[5]) - bench::median(times[4]);
    row("  vx7k's floor: bare C plus vx7k --version (" + bench::duration(tool_start) + ")", {bare + tool_start}, "",
        0);
}

}  // namespace

int main(int argc, char** argv)
{
    // A reader that goes away (| head) must not end this program before it
    // has stopped the consoles and the server it started.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    const bool quick = bench::quick_run(argc, argv);

    const std::unique_ptr<Line> paced = start_line("paced", true);
    const std::unique_ptr<Line> unpaced = start_line("unpaced", false);

    // A page on the paced line takes some 53 ms: the long update runs on the
    // unpaced line.
    const std::size_t paced_pages = quick ? 5 : 100;
    const std::size_t unpaced_pages = quick ? 100 : 1000;
    const bench::PageFile paced_file(paced_pages);
    const bench::PageFile unpaced_file(unpaced_pages);
    const cellgate::PageImage paced_image = cellgate::PageImage::read(paced_file.path());
    const cellgate::PageImage unpaced_image = cellgate::PageImage::read(unpaced_file.path());
    const std::vector<Job> jobs{
        {"identify", paced.get(), nullptr, quick ? 5 : 21},
        {"identify", unpaced.get(), nullptr, quick ? 11 : 41},
        {"flash " + std::to_string(paced_pages) + " pages", paced.get(), &paced_image, 3},
        {"flash " + std::to_string(unpaced_pages) + " pages", unpaced.get(), &unpaced_image, quick ? 3 : 5},
    };
    const std::vector<const Line*> lines{paced.get(), unpaced.get()};
    const int process_runs = quick ? 5 : 31;

    // The in-process store and the processes' are two files: while a
    // connection of this program is open on a file, a vx7k that closes it
    // is not the last and would be spared the checkpoint a technician's
    // run pays.
    const TemporaryFolder folder;
    in_process("SQLite", folder.file("in-process.sqlite"), jobs);
    whole_process("SQLite", folder.file("process.sqlite"), lines, process_runs);
    whole_process_paced("SQLite", folder.file("paced.sqlite"), *paced, process_runs, 1.2);

    // A server of its own takes seconds to start and stop: the full run's.
    if (quick) {
        bench::print({"8", "PostgreSQL: in the full run", "", "", "", ""});
        return 0;
    }
    const PostgresqlServer server(folder.file("postgresql.state"));
    if (server.url.empty()) {
        bench::print({"8", "PostgreSQL: skipped", "", server.skip, "", ""});
        return 0;
    }
    in_process("PostgreSQL", server.url, jobs);
    whole_process("PostgreSQL", server.url, lines, process_runs);
    whole_process_paced("PostgreSQL", server.url, *paced, process_runs, 1.5);
    return 0;
}
