// SPDX-License-Identifier: Apache-2.0
// bench-history-scale: a production line's history, a million rows (a year
// of 1,000 packs a day, three operations each), read as vx7k reads it,
// beside the database's own client doing the same in the same run:
//
//  - `vx7k history --limit 0` to a pipe: the time to its first line, the
//    whole listing and its peak memory, against the sqlite3 command line
//    running the same query (same columns, same order) to /dev/null;
//  - `vx7k history --csv` against `sqlite3 -csv`;
//  - the same listing on PostgreSQL against `psql -c` with the query;
//  - the migration that gives such a store its indexes, and the look at
//    the last update of a pack and on a port with them.
//
// The rows are made by the database itself, in one statement. --quick
// makes 100,000 of them, on SQLite only.
//
//   bench-history-scale [--quick]
#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "bench/child.hpp"
#include "bench/quick.hpp"
#include "bench/stats.hpp"
#include "bench/table.hpp"
#include "servicebook/history.hpp"
#include "stores.hpp"

namespace {

using benchhistory::PostgresqlServer;
using benchhistory::TemporaryFolder;

// The listing's query as vx7k asks it of SQLite; PostgreSQL's counts its
// log bytes with octet_length.
std::string listing_query(bool sqlite)
{
    return std::string("SELECT id, started_at, ended_at, os_user, host, tool_version, port, operation, outcome, "
                       "message, serial_number, bms_serial, unit_id, firmware, address_before, address_after, "
                       "image_sha256, pages, pages_confirmed, erase_begun, ") +
           (sqlite ? "length" : "octet_length") +
           "(log_bytes), log_missing FROM operations ORDER BY started_at DESC, id DESC";
}

// `rows` rows, one every 31 s from 2026 on, over 32 ports and a pack for
// every three, an update among each pack's operations.
std::string fill(bool sqlite, int rows)
{
    const std::string numbers =
        sqlite ? "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
                     ") SELECT i FROM n"
               : "SELECT generate_series(1::bigint, " + std::to_string(rows) + ") AS i";
    const std::string serial = sqlite ? "printf('VX7K200A%06d', i / 3)" : "'VX7K200A' || lpad((i / 3)::text, 6, '0')";
    return "INSERT INTO operations (started_at, ended_at, os_user, host, tool_version, port, operation, outcome, "
           "message, serial_number, bms_serial, unit_id, firmware, image_sha256, pages, pages_confirmed, erase_begun) "
           "SELECT 1767225600000 + i * 31000, 1767225600000 + i * 31000 + 900, 'line', 'bench' || (i % 4), "
           "'vx7k 0.1.0', '/dev/ttyUSB' || (i % 32), CASE i % 3 WHEN 0 THEN 'identify' WHEN 1 THEN 'flash' ELSE "
           "'set-address' END, CASE WHEN i % 97 = 0 THEN 'failed' ELSE 'ok' END, CASE WHEN i % 97 = 0 THEN 'the "
           "pack did not answer' END, " + serial + ", 'BMS 2.1', i % 250, 'FW 3.04', CASE i % 3 WHEN 1 THEN "
           "'ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12' END, CASE i % 3 WHEN 1 THEN 1000 END, "
           "CASE i % 3 WHEN 1 THEN 1000 END, CASE i % 3 WHEN 1 THEN " + (sqlite ? "1" : "true") + " END FROM (" +
           numbers + ") AS numbers";
}

// Undoes the migrations to schemas 5 and 6, the indexes: the store as the
// tool before them left one.
std::string back_to_schema_four(bool sqlite)
{
    const std::string updates = "DROP INDEX operations_updates_by_pack; DROP INDEX operations_updates_by_port; ";
    return sqlite ? updates + "DROP INDEX operations_by_time; DROP INDEX operations_by_port; UPDATE schema_version SET version = 4"
                  : updates + "DROP INDEX operations_by_time; DROP INDEX operations_by_port; DROP INDEX operations_by_pack; "
                    "CREATE INDEX operations_by_pack ON operations (serial_number, started_at); "
                    "UPDATE schema_version SET version = 4";
}

struct Listed {
    double first_line = 0;  // seconds to the first byte on the pipe
    bench::Finished whole;
};

// `argv` with its standard output on a pipe that this program reads to
// the end, as a reader of the listing would.
Listed read_through_pipe(const std::vector<std::string>& argv)
{
    const auto start = bench::Clock::now();
    const bench::Piped piped = bench::spawn_piped(argv);
    Listed listed;
    static char buffer[1 << 16];
    bool first = true;
    for (;;) {
        const ssize_t got = ::read(piped.out, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (first)
            listed.first_line = bench::seconds_since(start);
        first = false;
    }
    ::close(piped.out);
    listed.whole = bench::reap(piped.pid, start, argv[0]);
    if (listed.whole.status != 0)
        throw std::runtime_error(argv[0] + " ended with status " + std::to_string(listed.whole.status));
    return listed;
}

std::string megabytes(long kib)
{
    return bench::format("%.0f MB", static_cast<double>(kib) / 1024.0);
}

// One store: how it is reached by vx7k and by the database's own client.
struct Store {
    std::string name;  // "SQLite", "PostgreSQL"
    std::string url;   // vx7k's --history-url
    std::vector<std::string> client;  // the client, ready for one more argument: the SQL
    std::vector<std::string> csv_client;  // the same giving CSV, where there is one
    bool sqlite = true;
};

std::vector<std::string> with(std::vector<std::string> argv, const std::string& last)
{
    argv.push_back(last);
    return argv;
}

void scale_rows(const Store& store, int rows, int runs)
{
    const std::string vx7k = VX7K_PATH;
    const std::string size = rows >= 1000000 ? std::to_string(rows / 1000000) + "M" : std::to_string(rows / 1000) + "k";
    bench::run_ok({vx7k, "--history-url", store.url, "history", "--limit", "1"});
    bench::run_ok(with(store.client, fill(store.sqlite, rows)));

    // The migration: the store taken back to schema 4, opened by vx7k,
    // against the same opening of a store already migrated.
    std::vector<double> migrated;
    std::vector<double> opened;
    for (int run = 0; run < runs; ++run) {
        bench::run_ok(with(store.client, back_to_schema_four(store.sqlite)));
        migrated.push_back(bench::run_ok({vx7k, "--history-url", store.url, "history", "--limit", "1"}).seconds);
        opened.push_back(bench::run_ok({vx7k, "--history-url", store.url, "history", "--limit", "1"}).seconds);
    }
    bench::print({"11", store.name + ": migration of a " + size + "-row store to schema 6",
                  bench::duration(bench::median(migrated) - bench::median(opened)),
                  "opening it after " + bench::duration(bench::median(opened)), "", ""});

    // Turn about, so that a busy moment of the machine falls on both.
    std::vector<double> first;
    std::vector<double> whole;
    std::vector<double> floor;
    std::vector<double> csv;
    std::vector<double> csv_floor;
    long peak = 0;
    const std::string query = listing_query(store.sqlite);
    for (int run = 0; run < runs; ++run) {
        const Listed listed = read_through_pipe({vx7k, "--history-url", store.url, "history", "--limit", "0"});
        first.push_back(listed.first_line);
        whole.push_back(listed.whole.seconds);
        peak = std::max(peak, listed.whole.peak_rss_kib);
        floor.push_back(bench::run_ok(with(store.client, query)).seconds);
        if (!store.csv_client.empty()) {
            csv.push_back(read_through_pipe({vx7k, "--history-url", store.url, "history", "--limit", "0", "--csv"})
                              .whole.seconds);
            csv_floor.push_back(bench::run_ok(with(store.csv_client, query)).seconds);
        }
    }
    const std::string runs_text = ", " + std::to_string(runs) + " runs";
    const double ours = bench::median(whole);
    const double against = bench::median(floor);
    const std::string client = store.sqlite ? "sqlite3 CLI " : "psql -c ";
    bench::print({"11", store.name + ": vx7k history, " + size + " rows, first line", bench::duration(bench::median(first)),
                  "", "", bench::bar("<= 0.1 s", bench::median(first) <= 0.1)});
    bench::print({"11", store.name + ": vx7k history, " + size + " rows, whole" + runs_text, bench::duration(ours),
                  client + bench::duration(against), bench::ratio(ours, against),
                  bench::bar("<= 1.2x", ours <= 1.2 * against)});
    bench::print({"11", store.name + ": vx7k history, " + size + " rows, peak memory", megabytes(peak), "", "",
                  bench::bar("<= 32 MB", peak <= 32 * 1024)});
    if (!csv.empty()) {
        const double csv_ours = bench::median(csv);
        const double csv_against = bench::median(csv_floor);
        bench::print({"11", store.name + ": vx7k history --csv, " + size + " rows" + runs_text,
                      bench::duration(csv_ours), "sqlite3 -csv " + bench::duration(csv_against),
                      bench::ratio(csv_ours, csv_against), bench::bar("<= 1.2x", csv_ours <= 1.2 * csv_against)});
    }
}

// The looks at a last update, in-process with the store open: by pack (an
// identification's) and by port (a pack that cannot be identified). After
// every process of the run: this program's memory would count in theirs.
void last_update_rows(const Store& store, int rows)
{
    const std::string size = rows >= 1000000 ? std::to_string(rows / 1000000) + "M" : std::to_string(rows / 1000) + "k";
    const auto history = servicebook::History::open(store.url, {"bench-history-scale", "1"});
    std::vector<double> by_pack;
    std::vector<double> by_port;
    for (int run = 0; run < 21; ++run) {
        auto start = bench::Clock::now();
        history->last_update("VX7K200A" + std::string(6 - std::to_string(run * 997).size(), '0') +
                             std::to_string(run * 997));
        by_pack.push_back(bench::seconds_since(start));
        start = bench::Clock::now();
        history->last_update_on_port("/dev/ttyUSB" + std::to_string(run % 32));
        by_port.push_back(bench::seconds_since(start));
    }
    bench::print({"11", store.name + ": last update by pack / by port, " + size + " rows",
                  bench::duration(bench::median(by_pack)) + " / " + bench::duration(bench::median(by_port)), "", "",
                  ""});
}

void run(bool quick);

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    // A failed step is a row, and the server of the run is stopped all the same.
    try {
        run(bench::quick_run(argc, argv));
    } catch (const std::exception& error) {
        bench::print({"11", "failed", "", error.what(), "", ""});
        return 1;
    }
    return 0;
}

namespace {

void run(bool quick)
{
    const int rows = quick ? 100000 : 1000000;
    const int runs = quick ? 1 : 3;

    const TemporaryFolder folder;
    const std::string file = folder.file("line.sqlite");
    const Store sqlite{"SQLite", file, {SQLITE3_PATH, file}, {SQLITE3_PATH, "-csv", file}, true};
    scale_rows(sqlite, rows, runs);

    // A server of its own takes seconds to start and a million rows more to fill: the full run's.
    std::unique_ptr<PostgresqlServer> server;
    if (quick) {
        bench::print({"11", "PostgreSQL: in the full run", "", "", "", ""});
    } else {
        server = std::make_unique<PostgresqlServer>(folder.file("postgresql.state"));
        if (server->url.empty())
            bench::print({"11", "PostgreSQL: skipped", "", server->skip, "", ""});
    }
    const bool postgresql = server && !server->url.empty();
    const Store served{"PostgreSQL",
                       postgresql ? server->url : "",
                       postgresql ? std::vector<std::string>{PSQL_PATH, "-X", "-q", "-h", server->socket, "-U",
                                                             server->user, "-d", "postgres", "-o", "/dev/null", "-c"}
                                  : std::vector<std::string>{},
                       {},
                       false};
    if (postgresql)
        scale_rows(served, rows, runs);
    last_update_rows(sqlite, rows);
    if (postgresql)
        last_update_rows(served, rows);
}

}  // namespace
