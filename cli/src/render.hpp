// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cellgate/progress.hpp"
#include "console.hpp"
#include "request.hpp"

// How results and progress read, for people and as JSON Lines.
namespace vx7kcli {

using Json = nlohmann::ordered_json;

// What one port's thread leaves for the main thread to report.
struct Outcome {
    int status = 0;
    std::string error;
    Json fields = Json::object();    // the result's own fields, for --json
    std::vector<std::string> lines;  // the same for people, pack texts escaped
    std::string raw;                 // log bytes bound for standard output
};

// Adds `key` with `value` to both forms of the result.
void field(Outcome& outcome, const std::string& key, const Json& value);

// The path `path` as both forms name it, as it was given.
void path_field(Outcome& outcome, const std::string& key, const std::filesystem::path& path);

// One JSON object on one line; a stray byte that is no UTF-8 is replaced
// rather than costing the whole line.
std::string dump(const Json& json);

// Shows a procedure's progress on the console: JSON objects under --json,
// with the elapsed time, rate and time left; else on a terminal a redrawn
// line that fits its width (ProgressLine), and without one a plain line at
// every tenth and at the end, or each second where there is no total. With
// --verbose, a line as each step begins. Used on one port's thread only.
class ProgressView {
public:
    ProgressView(const Request& request, const std::string& port, std::size_t slot, Console& console);

    void show(const cellgate::Progress& progress);

private:
    using Clock = std::chrono::steady_clock;

    // How fast the phase under way goes: seconds since it began, its count
    // a second, and the seconds it still needs, where these can be known.
    struct Pace {
        double elapsed = 0;
        std::optional<double> rate;
        std::optional<double> left;
    };

    void begin_phase(const cellgate::Progress& progress);
    Pace pace_of(const cellgate::Progress& progress) const;
    void show_for_people(const cellgate::Progress& progress, const Pace& pace);

    const Request& request_;
    const std::string& port_;
    std::size_t slot_;
    Console& console_;
    // The phase under way, for its rate and its time left.
    std::optional<cellgate::Phase> phase_;
    Clock::time_point phase_start_{};
    std::size_t done_at_start_ = 0;
    std::size_t tenths_told_ = 0;
    std::size_t seconds_told_ = 0;  // without a total, no terminal
};

// A usage error, before any port is worked on: "vx7k: <message>" on
// standard error (with a pointer to --help where `hint`), or under --json an
// error object on standard output.
void report_usage_error(bool json, const std::string& command, const std::string& message, bool hint = true);

// A failure of the whole run, before or beside the ports (the service
// history cannot be opened): "vx7k: <message>", or an error object with
// `status` and no port.
void report_run_error(bool json, const std::string& command, const std::string& message, int status);

// Writes one port's outcome: its result, or its failure on standard error
// (under --json, both as an object on standard output).
void report(const Request& request, const std::string& port, const Outcome& outcome, Console& console);

}  // namespace vx7kcli
