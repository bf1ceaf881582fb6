#include "render.hpp"

#include <algorithm>
#include <iostream>
#include <sstream>

#include "tellwire/text.hpp"

namespace vx7kcli {

namespace {

std::string bar_text(const std::string& port, std::string_view phase, std::size_t done, std::size_t total)
{
    constexpr std::size_t WIDTH = 20;
    const std::size_t filled = total == 0 ? WIDTH : std::min(WIDTH, done * WIDTH / total);
    return port + " " + std::string(phase) + " [" + std::string(filled, '#') + std::string(WIDTH - filled, '.') +
           "] " + std::to_string(done) + "/" + std::to_string(total);
}

// Raw bytes shown on a terminal: each line as a person can read it, its
// control bytes escaped, so that a record cannot drive the terminal.
std::string for_terminal(const std::string& raw)
{
    std::string shown;
    std::istringstream lines(raw);
    for (std::string line; std::getline(lines, line);) {
        shown += tellwire::escape_for_display(line);
        shown += '\n';
    }
    return shown;
}

}  // namespace

void field(Outcome& outcome, const std::string& key, const Json& value)
{
    outcome.fields[key] = value;
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    outcome.lines.push_back(key + ": " + tellwire::escape_for_display(text));
}

std::string dump(const Json& json)
{
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

ProgressView::ProgressView(const Request& request, const std::string& port, std::size_t slot, Console& console)
    : request_(request), port_(port), slot_(slot), console_(console)
{
}

void ProgressView::show(const cellgate::Progress& progress) const
{
    // Only the long phases are worth a line: a step of one exchange is over
    // before anyone could read it.
    const bool long_phase = progress.phase == cellgate::Phase::Erase || progress.phase == cellgate::Phase::Write ||
                            progress.phase == cellgate::Phase::Log;
    if (request_.quiet || !long_phase || (progress.done == 0 && progress.phase != cellgate::Phase::Erase))
        return;
    const std::string_view phase = cellgate::phase_name(progress.phase);
    if (request_.json) {
        Json event;
        event["type"] = "progress";
        event["port"] = port_;
        event["command"] = request_.name;
        event["phase"] = phase;
        event["done"] = progress.done;
        event["total"] = progress.total ? Json(*progress.total) : Json(nullptr);
        console_.out_line(dump(event));
    } else if (progress.phase == cellgate::Phase::Erase && !progress.total) {
        console_.progress(slot_, tellwire::escape_for_display(port_) + " erase " + std::to_string(progress.done) +
                                     " sectors");
    } else if (progress.total) {
        console_.progress(slot_, bar_text(tellwire::escape_for_display(port_), phase, progress.done, *progress.total));
    }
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
    const std::string shown_port = tellwire::escape_for_display(port);
    if (!outcome.raw.empty())
        console.out_raw(stdout_is_terminal() ? for_terminal(outcome.raw) : outcome.raw);
    for (const std::string& line : outcome.lines)
        console.out_line(request.several() ? shown_port + ": " + line : line);
    if (!ok) {
        // A port's own errors may name it already.
        const std::string error = tellwire::escape_for_display(outcome.error);
        const bool named = error.rfind(shown_port + ": ", 0) == 0;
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
    std::cerr << "vx7k: " << tellwire::escape_for_display(message) << "\n";
}

void report_usage_error(bool json, const std::string& command, const std::string& message, bool hint)
{
    report_run_error(json, command, message, 2);
    if (hint && !json)
        std::cerr << "Run with --help for more information.\n";
}

}  // namespace vx7kcli
