// SPDX-License-Identifier: Apache-2.0
#include "render.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "frame/utf8_path.hpp"
#include "tellwire/text.hpp"

namespace vx7kcli {

namespace {

// "0:07", "12:40", "1:02:03".
std::string clock_text(std::chrono::seconds time)
{
    // A negative duration counts as zero. 760 seconds give "12:40"; 3723 seconds give 1 hour, 3723
    // / 60 % 60 = 2 minutes and 3 seconds, so "1:02:03".
    const long long seconds = std::max<long long>(time.count(), 0);
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

// What a phase counts, for people.
const char* unit_of(cellgate::Phase phase)
{
    switch (phase) {
    case cellgate::Phase::Erase: return "sectors";
    case cellgate::Phase::Write: return "pages";
    case cellgate::Phase::Log: return "records";
    // show() passes only the three phases above on to show_for_people().
    default: return "steps";
    }
}

// The line --verbose writes as a step begins.
const char* step_text(cellgate::Phase phase)
{
    switch (phase) {
    case cellgate::Phase::Identify: return "reading the pack's identity";
    case cellgate::Phase::Address: return "storing the new address; the pack restarts";
    case cellgate::Phase::Bootloader: return "checking the bootloader";
    case cellgate::Phase::Erase: return "erasing the flash";
    case cellgate::Phase::Write: return "writing the pages";
    case cellgate::Phase::Reset: return "restarting the pack";
    case cellgate::Phase::Log: return "reading the log records";
    case cellgate::Phase::Lverb: return "reading the verbose log line";
    case cellgate::Phase::Strings: return "reading the string states";
    case cellgate::Phase::Maintenance: return "sending the maintenance command";
    }
    // With no default in the switch, a compiler that checks enum switches can point out a phase
    // that was added without its text.
    return "";
}

// Raw bytes shown on a terminal: each line as a person can read it, its
// control bytes escaped, so that a record cannot drive the terminal.
std::string for_terminal(const std::string& raw)
{
    std::string shown;
    std::istringstream lines(raw);
    // getline drops each newline and the loop puts one back, so a last line that had none gains
    // one; empty input stays empty.
    for (std::string line; std::getline(lines, line);) {
        shown += tellwire::escape_for_display(line);
        shown += '\n';
    }
    return shown;
}

}  // namespace

void path_field(Outcome& outcome, const std::string& key, const std::filesystem::path& path)
{
    const std::string text = frame::utf8_of(path);
    outcome.fields[key] = text;
    outcome.lines.push_back(key + ": " + tellwire::display_text(text));
}

void field(Outcome& outcome, const std::string& key, const Json& value)
{
    // A second call with the same key replaces the field here, but still appends another line
    // below.
    outcome.fields[key] = value;
    // A string is taken out directly, because dump() would put it in quotes; other values are
    // shown as their JSON text.
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    outcome.lines.push_back(key + ": " + tellwire::escape_for_display(text));
}

std::string dump(const Json& json)
{
    // An indent of -1 gives the compact form, which keeps an object on one line. Under the default
    // strict handler, dump() would throw on invalid UTF-8.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The request, the port name and the console are held by reference and must outlive the view.
ProgressView::ProgressView(const Request& request, const std::string& port, std::size_t slot, Console& console)
    : request_(request), port_(port), slot_(slot), console_(console)
{
}

void ProgressView::begin_phase(const cellgate::Progress& progress)
{
    phase_ = progress.phase;
    phase_start_ = Clock::now();
    done_at_start_ = progress.done;
    tenths_told_ = 0;
    seconds_told_ = 0;
    if (request_.verbose && !request_.json && !request_.quiet)
        console_.err_line(port_ + ": " + step_text(progress.phase));
}

ProgressView::Pace ProgressView::pace_of(const cellgate::Progress& progress) const
{
    Pace pace;
    pace.elapsed = std::chrono::duration<double>(Clock::now() - phase_start_).count();
    const std::size_t gained = progress.done - std::min(progress.done, done_at_start_);
    if (gained == 0 || pace.elapsed <= 0)
        return pace;
    pace.rate = static_cast<double>(gained) / pace.elapsed;
    // As the window estimates it: this phase's rate so far, over what is
    // left. Work done within a second has no time left worth telling.
    if (progress.total && progress.done < *progress.total) {
        const double left = static_cast<double>(*progress.total - progress.done) / *pace.rate;
        if (pace.elapsed + left >= 1.0)
            pace.left = left;
    }
    return pace;
}

void ProgressView::show(const cellgate::Progress& progress)
{
    if (phase_ != progress.phase)
        begin_phase(progress);
    // Only the long phases are worth a line: a step of one exchange is over
    // before anyone could read it.
    const bool long_phase = progress.phase == cellgate::Phase::Erase || progress.phase == cellgate::Phase::Write ||
                            progress.phase == cellgate::Phase::Log;
    if (request_.quiet || !long_phase || (progress.done == 0 && progress.phase != cellgate::Phase::Erase))
        return;
    const Pace pace = pace_of(progress);
    if (request_.json) {
        // To the millisecond and the tenth: the figures a reader needs, without binary fractions' tails.
        const auto rounded = [](double value, double scale) { return std::round(value * scale) / scale; };
        Json event;
        event["type"] = "progress";
        event["port"] = port_;
        event["command"] = request_.name;
        event["phase"] = cellgate::phase_name(progress.phase);
        event["done"] = progress.done;
        event["total"] = progress.total ? Json(*progress.total) : Json(nullptr);
        event["elapsed"] = rounded(pace.elapsed, 1000);
        event["rate"] = pace.rate ? Json(rounded(*pace.rate, 10)) : Json(nullptr);
        event["left"] = pace.left ? Json(rounded(*pace.left, 10)) : Json(nullptr);
        console_.out_line(dump(event));
        return;
    }
    show_for_people(progress, pace);
}

void ProgressView::show_for_people(const cellgate::Progress& progress, const Pace& pace)
{
    const std::string unit = unit_of(progress.phase);
    ProgressLine line;
    line.port = tellwire::escape_for_display(port_);
    line.phase = cellgate::phase_name(progress.phase);
    const bool redrawn = console_.style() != ProgressStyle::Lines;
    std::string done = std::to_string(progress.done);
    if (progress.total) {
        const std::string total = std::to_string(*progress.total);
        // As wide from the first page to the last, so that a redrawn line keeps still.
        if (redrawn && done.size() < total.size())
            done.insert(0, total.size() - done.size(), ' ');
        done += "/" + total;
    }
    line.count = done + " " + unit;
    if (pace.rate) {
        char rate[48];
        std::snprintf(rate, sizeof rate, "%.1f %s/s", *pace.rate, unit.c_str());
        line.rate = rate;
    }
    const auto elapsed = std::chrono::duration<double>(pace.elapsed);
    line.elapsed = clock_text(std::chrono::duration_cast<std::chrono::seconds>(elapsed)) + " elapsed";
    if (pace.left)
        line.left = clock_text(std::chrono::seconds(static_cast<long long>(std::ceil(*pace.left)))) + " left";
    if (progress.total)
        line.fraction = *progress.total == 0 ? 1.0 : static_cast<double>(progress.done) / static_cast<double>(*progress.total);

    if (redrawn) {
        console_.progress(slot_, std::move(line));
        return;
    }
    std::string tail = line.count;
    for (const std::string* part : {&line.rate, &line.elapsed, &line.left}) {
        if (!part->empty())
            tail += "  " + *part;
    }
    const std::string head = line.port + " " + line.phase;
    // No terminal: without a total a line at every whole second, so that a
    // long erase is seen to go on; with one a line at every tenth reached,
    // the last one at the end.
    if (!progress.total) {
        const auto seconds = static_cast<std::size_t>(pace.elapsed);
        if (seconds > seconds_told_) {
            seconds_told_ = seconds;
            console_.err_line(head + ": " + tail);
        }
        return;
    }
    if (*progress.total == 0)
        return;
    const std::size_t tenths = std::min<std::size_t>(10, progress.done * 10 / *progress.total);
    if (tenths <= tenths_told_)
        return;
    tenths_told_ = tenths;
    // The share done itself, not the tenth it reached: a third is 33%.
    const std::size_t percent = std::min<std::size_t>(100, progress.done * 100 / *progress.total);
    console_.err_line(head + " " + std::to_string(percent) + "%: " + tail);
}

void report(const Request& request, const std::string& port, const Outcome& outcome, Console& console)
{
    const bool ok = outcome.status == 0;
    if (request.json) {
        Json line;
        line["type"] = ok ? "result" : "error";
        line["port"] = port;
        line["command"] = request.name;
        line["ok"] = ok;
        line.update(outcome.fields);
        if (!ok) {
            line["status"] = outcome.status;
            line["error"] = outcome.error;
        }
        console.out_line(dump(line));
        return;
    }
    // A port's name may hold any bytes (VX7K_PORT=$'/dev/x\e[2J'): it is
    // shown escaped, like the pack's texts.
    const std::string shown_port = tellwire::display_text(port);
    if (!outcome.raw.empty())
        console.out_raw(stdout_is_terminal() ? for_terminal(outcome.raw) : outcome.raw);
    for (const std::string& line : outcome.lines)
        console.out_line(request.several() ? shown_port + ": " + line : line);
    if (!ok) {
        // A port's own errors may name it already.
        const std::string error = tellwire::display_text(outcome.error);
        const bool named = outcome.error.rfind(port + ": ", 0) == 0;
        console.err_line(named ? error : shown_port + ": " + error);
        return;
    }
    if (outcome.lines.empty() && outcome.raw.empty() && !request.download())
        console.out_line(request.several() ? shown_port + ": ok" : "ok");
}

void report_run_error(bool json, const std::string& command, const std::string& message, int status)
{
    if (json) {
        Json line;
        line["type"] = "error";
        line["port"] = nullptr;
        line["command"] = command.empty() ? Json(nullptr) : Json(command);
        line["ok"] = false;
        line["status"] = status;
        line["error"] = message;
        std::cout << dump(line) << std::endl;
        return;
    }
    std::cerr << "vx7k: " << tellwire::display_text(message) << "\n";
}

void report_usage_error(bool json, const std::string& command, const std::string& message, bool hint)
{
    // The 2 is the value of EXIT_USAGE in tool.hpp; the two must stay equal.
    report_run_error(json, command, message, 2);
    // The hint is plain text for people, so it is left out under JSON.
    if (hint && !json)
        std::cerr << "Run with --help for more information.\n";
}

}  // namespace vx7kcli
