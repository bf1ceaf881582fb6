// SPDX-License-Identifier: Apache-2.0
// The simulator puts its parts together: the console answers the lines that
// the line brings in, as the faults let it, and the line sends the answers
// back at its pace; the tally keeps what went by.
#include "vx7ksim/simulator.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "console.hpp"
#include "faults.hpp"
#include "frame/thread_name.hpp"
#include "line.hpp"
#include "tally.hpp"
#include "terminal.hpp"

namespace vx7ksim {

namespace {

using Clock = std::chrono::steady_clock;

bool has_negative_after(const std::vector<Fault>& faults)
{
    return std::any_of(faults.begin(), faults.end(), [](const Fault& fault) { return fault.after < 0; });
}

// Runs before anything is built from the options, so the rest can rely on the ranges. Zero is
// allowed except for an adapter timer, which must be above 0 when set. A fault's `times` is not
// checked, as a negative one means every line.
Options checked(Options chosen)
{
    if (chosen.line_speed < 0 || chosen.erase_total < 0 || chosen.erase_time.count() < 0 ||
        chosen.latency.count() < 0 || chosen.trace_interval.count() < 0 ||
        chosen.trickle_interval.count() < 0 || chosen.restart_time.count() < 0 ||
        chosen.reset_time.count() < 0 || chosen.image_pages < 0 || (chosen.ftdi_adapter && chosen.ftdi_adapter->count() <= 0) ||
        has_negative_after(chosen.silent) || has_negative_after(chosen.wrong_length) ||
        has_negative_after(chosen.trickle) || has_negative_after(chosen.unterminated) ||
        has_negative_after(chosen.restart))
        throw std::invalid_argument("simulator options must not be negative");
    if (std::any_of(chosen.cut_records.begin(), chosen.cut_records.end(),
                    [](int record) { return record < 0 || record >= static_cast<int>(LOG_RECORDS); }))
        throw std::invalid_argument("a cut record lies between 0 and 31");
    // LOG reports the last record in three digits.
    if (chosen.last_record < 0 || chosen.last_record > 999)
        throw std::invalid_argument("the last log record lies between 0 and 999");
    return chosen;
}

// A client that ends its lines with CR LF leaves the LF in front of the next
// command.
std::string without_leading_line_feeds(std::string line)
{
    // "\nLOG" becomes "LOG"; a line of nothing but line feeds becomes empty and still counts as a
    // command.
    const auto start = line.find_first_not_of('\n');
    line.erase(0, start == std::string::npos ? line.size() : start);
    return line;
}

}  // namespace

// The order of the members matters: console, faults and line are built from `options`, and the
// line keeps references to the terminal and the tally, so those three must stand before it.
struct Simulator::State {
    explicit State(Options chosen)
        : options(checked(std::move(chosen))), console(options), faults(options), line(terminal, tally, options)
    {
        // The trace starts muted when the pack has no firmware; handle() sets this again after
        // each line the console has seen, since a line can change it.
        line.mute_trace(!console.has_firmware());
    }

    const Options options;
    // Guarded by `mutex`: the serving thread changes it, the accessors read it.
    Console console;
    mutable std::mutex mutex;
    Faults faults;  // the serving thread's
    Tally tally;
    Terminal terminal;
    Line line;
    std::thread thread;
    std::mutex lifecycle;  // serialises stop()

    // Answers one command line whose last byte came in at `arrival`; false
    // when the line is to be dropped.
    bool handle(std::string command, Clock::time_point arrival);
};

bool Simulator::State::handle(std::string command, Clock::time_point arrival)
{
    command = without_leading_line_feeds(std::move(command));
    tally.command(command);
    // Counted ahead of the console and the other faults: a line dropped before its answer changes
    // nothing in the console and uses up no other fault.
    const Faults::Drop drop_at = faults.count_command();
    if (drop_at == Faults::Drop::BeforeAnswer) {
        line.drop();
        return false;
    }
    const bool drop = drop_at == Faults::Drop::AfterAnswer;

    Reply reply;
    {
        // Held just for the console's work. The reply is kept in a local, so the waits and the
        // paced sending below do not block the accessors.
        const std::lock_guard lock(mutex);
        reply = console.answer(command, Clock::now(), faults.meet(command));
    }
    // Only the serving thread changes the console: it reads it unlocked.
    line.mute_trace(!console.has_firmware());
    // A silent line stays in the tally as a command without an answer, and a drop due on it still
    // happens.
    if (reply.kind == Reply::Kind::Silent) {
        if (drop)
            line.drop();
        return !drop;
    }
    const std::string& answer = reply.bytes;

    // A restarting console sends its start-up line when it is up, with no
    // answer's latency; the trickle is for answers.
    const bool restarted = reply.kind == Reply::Kind::Restart;
    if (restarted && !line.sit_out(options.restart_time))
        return false;
    // A line that met a restart is not shown to the trickle faults, so it uses up none of their
    // passes or hits.
    const bool trickled = !restarted && faults.trickles(command);
    const auto latency = restarted ? Clock::duration::zero() : Clock::duration(options.latency);
    // Latency runs from the arrival of the command's last byte, not from now, so the time spent in
    // the console is not added: with 20 ms, an answer worked out in 1 ms still starts at 20 ms.
    const auto ready = (restarted ? Clock::now() : arrival) + latency;
    tally.answer(answer.size(), std::chrono::duration_cast<std::chrono::nanoseconds>(latency));
    if (latency.count() > 0 && !line.wait_tracing(ready))
        return false;
    // A slow restart: the first line, the console deaf for a while, then
    // its start-up line.
    const bool slow_reset = reply.kind == Reply::Kind::Reset && options.reset_time.count() > 0;
    // Relies on a Reset reply ending in STARTUP_LINE: its 20 bytes are cut off here and sent after
    // the pause, so a reply of 30 bytes sends 10 first. The view points into `reply`, which must
    // outlive the sending.
    const std::string_view first_part =
        slow_reset ? std::string_view(answer).substr(0, answer.size() - STARTUP_LINE.size()) : answer;
    if (!(trickled ? line.trickle_out(first_part, ready) : line.send(first_part, ready)))
        return false;
    // sit_out() throws away the input that came during the pause, so commands sent before the
    // start-up line are lost.
    if (slow_reset && !(line.sit_out(options.reset_time) && line.send(STARTUP_LINE, Clock::now())))
        return false;
    if (drop) {
        line.drop();
        return false;
    }
    return true;
}

Simulator::Simulator(Options options) : state_(std::make_unique<State>(std::move(options)))
{
    State& s = *state_;
    if (s.options.register_port)
        s.terminal.register_link();
    // The thread holds a reference to the State on the heap, so the State must outlive it; stop()
    // joins the thread first. When handle() returns false, serve() returns and the thread ends.
    s.thread = std::thread([&s] {
        frame::name_this_thread("sim-console");
        s.line.serve([&s](std::string command, Clock::time_point arrival) {
            return s.handle(std::move(command), arrival);
        });
    });
}

Simulator::~Simulator()
{
    stop();
}

// State carries over from one line to the next within a call, as on a real line. Of the faults
// just those of meet() apply; latency, trickle and drop belong to the line. A silent line gives
// nullopt, so the result has one entry for each line.
std::vector<std::optional<std::string>> Simulator::answers(Options options, const std::vector<std::string>& lines)
{
    // The console and its faults alone: no terminal, no line.
    const Options chosen = checked(std::move(options));
    Console console(chosen);
    Faults faults(chosen);
    std::vector<std::optional<std::string>> out;
    out.reserve(lines.size());
    for (const std::string& line : lines) {
        const std::string command = without_leading_line_feeds(line);
        Reply reply = console.answer(command, Clock::now(), faults.meet(command));
        if (reply.kind == Reply::Kind::Silent)
            out.emplace_back(std::nullopt);
        else
            out.emplace_back(std::move(reply.bytes));
    }
    return out;
}

const std::string& Simulator::port_path() const { return state_->terminal.path(); }
const std::string& Simulator::registered_link() const { return state_->terminal.link(); }

std::vector<std::string> Simulator::commands() const
{
    return state_->tally.commands();
}

std::vector<std::string> Simulator::pages() const
{
    // The copy to return is made before the lock is released; handing out the console's reference
    // would let the caller read it while the serving thread changes it.
    const std::lock_guard lock(state_->mutex);
    return state_->console.pages();
}

std::array<std::string, 32> Simulator::log_records() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->console.log_records();
}

std::string Simulator::lverb_line() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->console.lverb_line();
}

int Simulator::unit_id() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->console.unit_id();
}

bool Simulator::has_firmware() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->console.has_firmware();
}

Served Simulator::served() const
{
    const State& s = *state_;
    Served served = s.tally.counts();
    served.line_speed = s.options.line_speed;
    served.adapter_timer = s.line.adapter_timer();
    const auto bytes = served.bytes_in + served.bytes_out;
    // Ten bits a byte: 960 bytes at 9600 bit/s make 1 s, and three answers of 20 ms latency bring
    // the ideal to 1.06 s. Time held by the adapter is reported apart and not added; an unpaced
    // line counts latency alone.
    const auto wire = s.options.line_speed > 0
                          ? std::chrono::duration_cast<std::chrono::nanoseconds>(line_time(s.options.line_speed, bytes))
                          : std::chrono::nanoseconds(0);
    served.ideal = wire + served.latency;
    return served;
}

std::string describe(const Served& served)
{
    const auto latency_ms = std::chrono::duration_cast<std::chrono::milliseconds>(served.latency).count();
    // Stays empty without an adapter, so the sentence below closes up with no gap.
    char held[96] = "";
    if (served.adapter_timer.count() > 0)
        std::snprintf(held, sizeof held, ", %.3f ms held by the adapter (timer %lld ms)",
                      std::chrono::duration<double, std::milli>(served.adapter_held).count(),
                      static_cast<long long>(served.adapter_timer.count()));
    char text[320];
    std::snprintf(text, sizeof text,
                  "served %zu %s (%zu answered): %zu bytes in, %zu bytes out %s, %lld ms of answer latency%s; "
                  "ideal %.6f s",
                  served.commands, served.commands == 1 ? "command" : "commands", served.answers, served.bytes_in,
                  served.bytes_out,
                  served.line_speed > 0 ? ("at " + std::to_string(served.line_speed) + " bit/s").c_str() : "unpaced",
                  static_cast<long long>(latency_ms), held, std::chrono::duration<double>(served.ideal).count());
    return text;
}

// May be called while the serving thread runs, as it just sets an atomic flag; the line passes the
// request to the adapter at its next send.
void Simulator::request_low_latency()
{
    state_->line.request_low_latency();
}

void Simulator::stop()
{
    State& s = *state_;
    // Two callers at once must not both join the thread; the second waits here and then finds it
    // no longer joinable.
    const std::lock_guard lock(s.lifecycle);
    if (s.thread.joinable()) {
        // The wake ends the serving thread's waits, so it has to come before the join, or the join
        // could wait for a client that never writes. The terminal is hung up last, once that
        // thread no longer uses it.
        s.terminal.wake();
        s.thread.join();
    }
    s.terminal.hang_up();
}

}  // namespace vx7ksim
