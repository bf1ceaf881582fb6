// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cellgate/operations.hpp"
#include "cellgate/page_image.hpp"
#include "cellgate/procedures.hpp"
#include "servicebook/entry.hpp"

namespace vx7kcli {

// vx7k's own commands, which reach no pack. Every other command runs an
// operation of cellgate's table on each pack, and is named as its row is.
enum class OwnCommand { Ports, History };
using Command = std::variant<cellgate::Operation, OwnCommand>;

// One run of the tool as the command line asks for it, every value checked:
// fixed before the first port thread starts, and only read after that.
struct Request {
    Command command = cellgate::Operation::Identify;
    std::string name;  // the subcommand as typed
    std::vector<std::string> ports;
    bool simulate = false;
    bool json = false;
    bool trace = false;
    bool quiet = false;    // no progress
    bool verbose = false;  // ports: what the system knows of each
    double timeout = 0;  // seconds of silence that end a read
    std::int64_t unit_id = 0;
    std::vector<int> strings;
    std::string page_source;                 // a path, or - for standard input
    std::optional<cellgate::PageImage> image;  // read and checked once the arguments are
    std::string sha256;                      // --sha256: the digest the page source must have
    bool dry_run = false;
    cellgate::EraseTiming timing;
    std::string output;  // -o; empty: standard output

    // The service history. Recording is off with --no-history and for a
    // simulated pack, which is no pack of the workshop's.
    bool record = true;
    std::string history_url;  // --history-url, else VX7K_HISTORY_URL; empty: the default SQLite file
    std::string history_serial;  // history [SERIAL]
    bool history_csv = false;
    std::optional<std::int64_t> history_limit;  // history --limit N; 0: every record
    std::optional<servicebook::HistoryTime> history_since;  // history --since DATE
    std::optional<std::int64_t> history_log;  // history --log ID

    bool several() const { return ports.size() > 1; }
    bool download() const { return command == Command{cellgate::Operation::Log} || command == Command{cellgate::Operation::Lverb}; }
    // Raw log bytes go to standard output.
    bool raw_stdout() const
    {
        return (download() || (command == Command{OwnCommand::History} && history_log)) && (output.empty() || output == "-");
    }
};

// The request, or the exit status to end with at once (--help, --version,
// a usage error, all of them already reported).
std::variant<Request, int> parse_arguments(int argc, char** argv);

// The request's page source, read and checked whole; for a bad source the
// error is reported and EXIT_USAGE returned. Nothing is sent to any pack
// before this has succeeded.
std::optional<int> read_page_source(Request& request);

}  // namespace vx7kcli
