// SPDX-License-Identifier: Apache-2.0
#include "vx7ksim/simulator.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "adapter.hpp"
#include "frame/interface_selection.hpp"
#include "frame/thread_name.hpp"

namespace vx7ksim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view command_error = "COMMAND ERROR";
constexpr std::string_view write_page_prefix = "FLASH->WRITE_PAGE ";
// The values agree with the verbose log line's.
constexpr std::string_view trace_line = "TRACE U=53.12V I=-4.1A SOC=87% T=24C\r\n";
// What the console sends once it is up again, after a RESET or on its own.
constexpr std::string_view startup_line = "VX7K BMS restarted\r\n";
// On a pseudo-terminal unread bytes pile up where a serial line would lose
// them; past this many a client is not listening, and a trace line for it
// would only block the console or greet a late client with stale lines.
constexpr int max_unread_for_trace = 512;
constexpr std::size_t log_size = 32;
// A line that never ends must not grow without bound; a console drops it.
constexpr std::size_t max_line = 1 << 20;

[[noreturn]] void throw_errno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Owns one descriptor; closing it is the only way it goes away.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { close(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

void set_flags(int fd, bool nonblocking)
{
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) < 0)
        throw_errno("fcntl(FD_CLOEXEC)");
    if (nonblocking) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
            throw_errno("fcntl(O_NONBLOCK)");
    }
}

std::optional<long long> parse_int(std::string_view text)
{
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end)
        return std::nullopt;
    return value;
}

bool matches(const Fault& fault, std::string_view line)
{
    const std::string_view pattern = fault.command;
    if (!pattern.empty() && pattern.back() == '*')
        return line.substr(0, pattern.size() - 1) == pattern.substr(0, pattern.size() - 1);
    return line == pattern;
}

// The ring holds 32 records; the one after `last` is the oldest. Each record
// carries its number and its age, so a reader can tell both the slot and the
// order from the text.
std::array<std::string, log_size> make_log(int last_record)
{
    const int last = static_cast<int>(((last_record % 32) + 32) % 32);
    std::array<std::string, log_size> records;
    for (int n = 0; n < 32; ++n) {
        const int age = ((n - last - 1) % 32 + 32) % 32;  // 0 oldest, 31 newest
        char line[128];
        std::snprintf(line, sizeof line,
                      "REC%02d 2026-12-01T08:%02d:00 U=%d.%02dV I=-%d.%dA SOC=%d%% T=%dC\r\n", n, age,
                      52 + age % 3, (age * 37) % 100, 1 + age % 9, age % 10, 55 + age, 20 + age % 7);
        records[static_cast<std::size_t>(n)] = line;
    }
    return records;
}

std::string make_lverb(const Identity& identity)
{
    std::string line = "LVERB " + identity.firmware + " SN=" + identity.serial_number +
                       " BMS=" + identity.bms_serial + " MDB=" + std::to_string(identity.unit_id) +
                       " U=53.12V I=-4.1A SOC=87% SOH=98% T=24C CYCLES=0412";
    for (int cell = 1; cell <= 16; ++cell) {
        char part[32];
        std::snprintf(part, sizeof part, " C%02d=3.%03dV", cell, 310 + (cell * 7) % 40);
        line += part;
    }
    for (int string = 0; string < 5; ++string)
        line += " S" + std::to_string(string + 1) + "=" + identity.strings[static_cast<std::size_t>(string)];
    line += "\r\n";
    return line;
}

std::atomic<int> link_counter{0};

// A client that ends its lines with CR LF leaves the LF in front of the next
// command.
std::string without_leading_line_feeds(std::string line)
{
    const auto start = line.find_first_not_of('\n');
    line.erase(0, start == std::string::npos ? line.size() : start);
    return line;
}

// What is left of one fault: lines to let pass, then lines to hit (negative: all).
struct FaultCount {
    int pass;
    int hit;
};

bool has_negative_after(const std::vector<Fault>& faults)
{
    return std::any_of(faults.begin(), faults.end(), [](const Fault& fault) { return fault.after < 0; });
}

std::vector<FaultCount> fault_counts(const std::vector<Fault>& faults)
{
    std::vector<FaultCount> counts;
    for (const Fault& fault : faults)
        counts.push_back({fault.after, fault.times});
    return counts;
}

}  // namespace

struct Simulator::State {
    Options options;

    Fd master;
    Fd slave;  // held for the simulator's life, so a client closing its end hangs nothing up
    Fd wake_read;
    Fd wake_write;
    std::string path;
    std::string link;
    std::thread thread;
    std::mutex lifecycle;  // serialises stop()

    // Guarded by `mutex`: what the accessors report.
    mutable std::mutex mutex;
    std::vector<std::string> commands;
    std::vector<std::string> pages;
    std::array<std::string, log_size> records;
    std::string lverb;
    int active_unit_id = 0;
    Served served;

    std::atomic<bool> low_latency_requested{false};

    // Touched by the serving thread only.
    int stored_unit_id = 0;
    bool remote_mode = true;
    std::optional<Clock::time_point> erase_started;
    int pages_since_erase = 0;
    int command_count = 0;
    std::vector<FaultCount> silent_left;
    std::vector<FaultCount> wrong_length_left;
    std::vector<FaultCount> trickle_left;
    std::vector<FaultCount> unterminated_left;
    std::vector<FaultCount> restart_left;
    bool restarting = false;  // set by answer_to: the line it answered found the console restarting
    bool resetting = false;   // set by answer_to: the line it answered was a RESET
    std::optional<Adapter> adapter;
    std::optional<Clock::time_point> trace_due;
    Clock::time_point line_free_at{};   // when the last answer byte sent is through
    Clock::time_point input_free_at{};  // when the last command byte received is through
    std::string input;

    void open_terminal();
    void register_link();
    void serve();

    // Each returns false once the simulator is stopping.
    bool wait_until(Clock::time_point due);
    bool wait_tracing(Clock::time_point due);
    bool write_all(std::string_view bytes);
    // Sends `bytes` at the line's pace, the first no earlier than `ready`,
    // and through the adapter when there is one: it returns once the last
    // of them has reached the client, so nothing is held between two sends.
    bool send(std::string_view bytes, Clock::time_point ready);
    // The line's end towards the client: `bytes` came off the line at `at`.
    bool pass_on(std::string_view bytes, Clock::time_point at);
    // Waits for the adapter's timer and lets what it holds go.
    bool release_held();
    Clock::duration line_time(std::size_t bytes) const;
    // Sends `bytes` one at a time, trickle_interval apart, the first at `ready`.
    bool trickle_out(std::string_view bytes, Clock::time_point ready);
    // A restart's pause, deaf to the line; false once the simulator is stopping.
    bool sit_out_restart(Clock::duration pause);
    void restart_now();
    bool trace_if_due();

    int poll_timeout() const;
    bool client_is_behind() const;

    // Answers one command line whose last byte came in at `arrival`; false
    // when the line is to be dropped.
    bool handle(std::string line, Clock::time_point arrival);
    std::string standard(std::string_view text, bool wrong_length) const;
    std::string execute(const std::string& line, bool& raw, bool& first_line);
    // What the console sends for one command line, its faults counted;
    // nothing when a fault silences it.
    std::optional<std::string> answer_to(const std::string& line);
    // Takes `chosen` once it has passed the constructor's checks.
    void configure(Options chosen);
    bool take_fault(const std::vector<Fault>& faults, std::vector<FaultCount>& left, std::string_view line);
    bool is_cut(long long record) const;
    void drop_line();
};

void Simulator::State::open_terminal()
{
    master = Fd(::posix_openpt(O_RDWR | O_NOCTTY));
    if (!master)
        throw_errno("posix_openpt");
    set_flags(master.get(), true);
    if (::grantpt(master.get()) < 0)
        throw_errno("grantpt");
    if (::unlockpt(master.get()) < 0)
        throw_errno("unlockpt");
    {
        // ptsname uses a static buffer.
        static std::mutex ptsname_mutex;
        const std::lock_guard lock(ptsname_mutex);
        const char* name = ::ptsname(master.get());
        if (!name)
            throw_errno("ptsname");
        path = name;
    }
    slave = Fd(::open(path.c_str(), O_RDWR | O_NOCTTY));
    if (!slave)
        throw_errno("open " + path);
    set_flags(slave.get(), false);
    termios tio{};
    if (::tcgetattr(slave.get(), &tio) < 0)
        throw_errno("tcgetattr " + path);
    // Raw: no echo of the answers back to the console, no CR/LF translation.
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(slave.get(), TCSANOW, &tio) < 0)
        throw_errno("tcsetattr " + path);

    int pipe_fds[2];
    if (::pipe(pipe_fds) < 0)
        throw_errno("pipe");
    wake_read = Fd(pipe_fds[0]);
    wake_write = Fd(pipe_fds[1]);
    set_flags(wake_read.get(), true);
    set_flags(wake_write.get(), true);
}

void Simulator::State::register_link()
{
    namespace fs = std::filesystem;
    const fs::path folder = data::simulated_ports_folder();
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec)
            throw std::system_error(ec, "create " + folder.string());
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    const fs::path name = folder / ("VX7K-sim-" + std::to_string(::getpid()) + "-" +
                                    std::to_string(link_counter.fetch_add(1)));
    // A link of this name can only be left over from an earlier process that
    // had the same id, so it is stale.
    ::unlink(name.c_str());
    if (::symlink(path.c_str(), name.c_str()) < 0)
        throw_errno("symlink " + name.string());
    link = name.string();
}

bool Simulator::State::wait_until(Clock::time_point due)
{
    for (;;) {
        const auto left = due - Clock::now();
        // poll counts in whole milliseconds; the last fraction is slept, which
        // keeps a paced line close to its speed and delays a stop by under 1 ms.
        const auto whole = std::chrono::floor<std::chrono::milliseconds>(left).count();
        if (whole <= 0 && left.count() > 0)
            std::this_thread::sleep_until(due);
        pollfd fd{wake_read.get(), POLLIN, 0};
        const int n = ::poll(&fd, 1, static_cast<int>(std::clamp<long long>(whole, 0, 1000)));
        if (n > 0)
            return false;
        if (n < 0 && errno != EINTR)
            return false;
        if (n == 0 && Clock::now() >= due)
            return true;
    }
}

// An answer's delay is no silence: the trace goes on meanwhile.
bool Simulator::State::wait_tracing(Clock::time_point due)
{
    while (trace_if_due()) {
        if (Clock::now() >= due)
            return true;
        if (!wait_until(trace_due ? std::min(due, *trace_due) : due))
            return false;
    }
    return false;
}

bool Simulator::State::write_all(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(master.get(), bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        // The line is full: wait until the client reads, or the simulator stops.
        pollfd fds[2] = {{master.get(), POLLOUT, 0}, {wake_read.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents)
            return false;
        if (fds[0].revents & (POLLERR | POLLNVAL))
            return false;
    }
    return true;
}

Clock::duration Simulator::State::line_time(std::size_t bytes) const
{
    // Whole nanoseconds from a byte count, so that a long run does not add
    // up the rounding of one byte's time; split so that no product overflows.
    constexpr long long bit_ns = 10'000'000'000LL;  // ten bits a byte, in nanoseconds at 1 bit/s
    const auto speed = static_cast<long long>(options.line_speed);
    const auto count = static_cast<long long>(bytes);
    const long long nanoseconds =
        count / speed * bit_ns + static_cast<long long>(static_cast<double>(count % speed) * bit_ns / speed);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nanoseconds));
}

bool Simulator::State::send(std::string_view bytes, Clock::time_point ready)
{
    if (adapter && low_latency_requested.load())
        adapter->request_low_latency();
    if (options.line_speed <= 0)
        return pass_on(bytes, Clock::now()) && release_held();
    // A byte is there once its last bit is: byte k (from 0) at start plus
    // k + 1 byte times. Whatever has arrived goes out in one write, so a
    // late wake-up catches up instead of slowing the line down.
    const auto start = std::max(ready, line_free_at);
    line_free_at = start + line_time(bytes.size());
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto next = start + line_time(sent + 1);
        // A timer that runs out while the bytes are still coming lets go of
        // what it holds then, not with the next byte.
        if (const auto going = adapter ? adapter->due() : std::nullopt; going && *going < next) {
            if (!release_held())
                return false;
            continue;
        }
        if (!wait_until(next))
            return false;
        const auto elapsed = Clock::now() - start;
        std::size_t arrived = sent + 1;
        while (arrived < bytes.size() && line_time(arrived + 1) <= elapsed)
            ++arrived;
        if (!pass_on(bytes.substr(sent, arrived - sent), start + line_time(arrived)))
            return false;
        sent = arrived;
    }
    return release_held();
}

bool Simulator::State::pass_on(std::string_view bytes, Clock::time_point at)
{
    if (!adapter)
        return write_all(bytes);
    const std::string going = adapter->take(bytes, at);
    return going.empty() || write_all(going);
}

bool Simulator::State::release_held()
{
    const auto going = adapter ? adapter->due() : std::nullopt;
    if (!going)
        return true;
    if (!wait_until(*going))
        return false;
    const std::string held = adapter->release();
    {
        const std::lock_guard lock(mutex);
        served.adapter_held = std::chrono::duration_cast<std::chrono::nanoseconds>(adapter->held_for());
    }
    return write_all(held);
}

bool Simulator::State::trickle_out(std::string_view bytes, Clock::time_point ready)
{
    auto due = ready;
    for (std::size_t i = 0; i < bytes.size(); ++i, due += options.trickle_interval) {
        if (!wait_until(due) || !pass_on(bytes.substr(i, 1), Clock::now()) || !release_held())
            return false;
    }
    line_free_at = std::max(line_free_at, Clock::now());
    return true;
}

bool Simulator::State::sit_out_restart(Clock::duration pause)
{
    if (!wait_until(Clock::now() + pause))
        return false;
    // A console that is starting up hears nothing: what came meanwhile,
    // including the rest of the lines read with the one that met the restart.
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(master.get(), buffer, sizeof buffer)) > 0) {
        const std::lock_guard lock(mutex);
        served.bytes_in += static_cast<std::size_t>(got);
    }
    input.clear();
    return true;
}

void Simulator::State::restart_now()
{
    remote_mode = true;
    erase_started.reset();
    const std::lock_guard lock(mutex);
    active_unit_id = stored_unit_id;
}

bool Simulator::State::client_is_behind() const
{
    int unread = 0;
    return ::ioctl(slave.get(), FIONREAD, &unread) == 0 && unread > max_unread_for_trace;
}

bool Simulator::State::trace_if_due()
{
    const auto now = Clock::now();
    if (!trace_due || now < *trace_due)
        return true;
    // A console that fell behind sends one line and keeps its pace; it does
    // not make up for the lines it missed with a burst.
    trace_due = std::max(*trace_due + options.trace_interval, now);
    return client_is_behind() || send(trace_line, now);
}

// Until the next trace line is due; -1 (no bound) without a trace.
int Simulator::State::poll_timeout() const
{
    if (!trace_due)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*trace_due - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

std::string Simulator::State::standard(std::string_view text, bool wrong_length) const
{
    const std::string_view end = options.crlf ? "\r\n" : "\r";
    const std::size_t announced = text.size() + (wrong_length ? 2 : 1);
    std::string answer(text);
    answer += end;
    answer += std::to_string(announced) + " chars answered";
    answer += end;
    answer += "Ready.";
    answer += end;
    return answer;
}

bool Simulator::State::take_fault(const std::vector<Fault>& faults, std::vector<FaultCount>& left,
                                  std::string_view line)
{
    for (std::size_t i = 0; i < faults.size(); ++i) {
        if (!matches(faults[i], line))
            continue;
        FaultCount& count = left[i];
        if (count.pass > 0) {
            --count.pass;
            continue;
        }
        if (count.hit < 0)
            return true;
        if (count.hit > 0) {
            --count.hit;
            return true;
        }
    }
    return false;
}

bool Simulator::State::is_cut(long long record) const
{
    const auto& cut = options.cut_records;
    return std::find(cut.begin(), cut.end(), record) != cut.end();
}

std::string Simulator::State::execute(const std::string& line, bool& raw, bool& first_line)
{
    raw = false;
    first_line = false;
    const std::string_view cmd = line;
    const Identity& id = options.identity;

    if (cmd == "RESET") {
        first_line = true;
        remote_mode = true;
        {
            const std::lock_guard lock(mutex);
            active_unit_id = stored_unit_id;
        }
        return "";
    }
    if (cmd.starts_with("LOGREAD")) {
        raw = true;
        const auto n = parse_int(cmd.substr(7));
        if (!n || *n < 0 || *n >= 32)
            return std::string(command_error) + "\r\n";
        const std::lock_guard lock(mutex);
        const std::string& record = records[static_cast<std::size_t>(*n)];
        // Half a record never reaches its line feed.
        return is_cut(*n) ? record.substr(0, record.size() / 2) : record;
    }
    if (cmd == "LVERB") {
        raw = true;
        const std::lock_guard lock(mutex);
        return lverb;
    }
    if (cmd == "EXIT") {
        if (!remote_mode)
            return std::string(command_error);
        remote_mode = false;
        return "REMOTE MODE is OFF";
    }
    if (cmd.starts_with("R") && cmd.size() > 1) {
        const auto address = parse_int(cmd.substr(1));
        if (!address)
            return std::string(command_error);
        char head[32];
        std::snprintf(head, sizeof head, "%03lld = ", *address);
        switch (*address) {
        case 0: return head + id.firmware;
        case 5: return head + std::to_string(id.bootloader);
        case 11: return head + id.bms_serial;
        case 209: {
            const std::lock_guard lock(mutex);
            return head + std::to_string(active_unit_id);
        }
        case 210: return head + id.serial_number;
        case 276: case 277: case 278: case 279: case 280:
            return head + id.strings[static_cast<std::size_t>(*address - 276)];
        default: return std::string(command_error);
        }
    }
    if (cmd.starts_with("W209=")) {
        const auto value = parse_int(cmd.substr(5));
        if (!value || *value < 0 || *value > 0x7fffffff)
            return std::string(command_error);
        const std::lock_guard lock(mutex);
        active_unit_id = static_cast<int>(*value);
        return "OK";
    }
    if (cmd == "ACT->FLASH") {
        const std::lock_guard lock(mutex);
        stored_unit_id = active_unit_id;
        return "ACT values copied to FLASH";
    }
    if (cmd == "TRACE OFF")
        return "TRACE MODE is OFF";
    if (cmd == "LOG") {
        char text[64];
        // Eight records fill a sector of the console's log area.
        std::snprintf(text, sizeof text, "LAST RECORD SECTOR, NUM: %03d,%04d", options.last_record,
                      options.last_record / 8);
        return text;
    }
    if (cmd == "L")
        return "LOG RECORDS: 32, LAST: " + std::to_string(options.last_record);
    if (cmd == "COUNTER, INIT SOC")
        return "SOC INITIALIZED";
    if (cmd == "COUNTER, INIT COUNTER")
        return "COUNTERS INITIALIZED";
    if (cmd == "FLASH->ERASE") {
        erase_started = Clock::now();
        pages_since_erase = 0;
        const std::lock_guard lock(mutex);
        pages.clear();
        return "Start to erase flash";
    }
    if (cmd == "FLASH->ERASED_PAGE") {
        long long erased = 0;
        if (erase_started) {
            const auto elapsed = Clock::now() - *erase_started;
            if (options.erase_time.count() <= 0 || elapsed >= options.erase_time)
                erased = options.erase_total;
            else  // as a fraction: the product of a large total and a long erase would overflow
                erased = static_cast<long long>(
                    options.erase_total * (elapsed / std::chrono::duration<double>(options.erase_time)));
        }
        std::string text = "Erased sectors: " + std::to_string(erased);
        if (options.report_erase_total)
            text += " of " + std::to_string(options.erase_total);
        return text;
    }
    if (cmd.starts_with(write_page_prefix)) {
        const int index = pages_since_erase++;
        if (index == options.refuse_page)
            return "Flash Page Write Error";
        const std::lock_guard lock(mutex);
        pages.emplace_back(cmd.substr(write_page_prefix.size()));
        return "Flash Page Values Saved";
    }
    return std::string(command_error);
}

void Simulator::State::drop_line()
{
    // A hang-up discards what the client has not read yet, so the answers
    // already sent get their chance to be read first. The client has read
    // them once its queue, seen filled, is empty again, or once it sends
    // anything more; bytes reach its queue a little after write() returns,
    // so a queue that never looked filled must stay empty for a while.
    const auto start = Clock::now();
    const auto settle = std::chrono::milliseconds(50);
    bool seen_filled = false;
    std::optional<Clock::time_point> empty_since;
    while (Clock::now() - start < std::chrono::milliseconds(1000)) {
        int queued = 0;
        if (::ioctl(slave.get(), FIONREAD, &queued) < 0)
            break;
        const auto now = Clock::now();
        if (queued > 0) {
            seen_filled = true;
            empty_since.reset();
        } else if (seen_filled) {
            break;
        } else if (!empty_since) {
            empty_since = now;
        } else if (now - *empty_since >= settle) {
            break;
        }
        pollfd fds[2] = {{master.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
        if (::poll(fds, 2, 1) > 0)
            break;
    }
    // Closing every end the console holds is what a pulled cable looks like
    // to the client: its next read or poll reports the hang-up.
    master.close();
    slave.close();
}

std::optional<std::string> Simulator::State::answer_to(const std::string& line)
{
    if (take_fault(options.silent, silent_left, line))
        return std::nullopt;
    if (take_fault(options.restart, restart_left, line)) {
        restart_now();
        restarting = true;
        return std::string(startup_line);
    }
    if (take_fault(options.unterminated, unterminated_left, line))
        return std::string(options.unterminated_size, 'x');
    const bool wrong_length = take_fault(options.wrong_length, wrong_length_left, line);
    bool raw = false;
    bool first_line = false;
    std::string text = execute(line, raw, first_line);
    if (raw)
        return text;
    resetting = first_line;
    if (first_line)
        return std::string("WAIT FOR SYSTEM RESTART...") + (options.crlf ? "\r\n" : "\r") + std::string(startup_line);
    return standard(text, wrong_length);
}

bool Simulator::State::handle(std::string line, Clock::time_point arrival)
{
    line = without_leading_line_feeds(std::move(line));
    {
        const std::lock_guard lock(mutex);
        commands.push_back(line);
        ++served.commands;
    }
    ++command_count;
    if (options.drop_after == 0 && command_count == 1) {
        drop_line();
        return false;
    }

    const bool drop = options.drop_after > 0 && command_count >= options.drop_after;
    const std::optional<std::string> reply = answer_to(line);
    if (!reply) {
        if (drop)
            drop_line();
        return !drop;
    }
    const std::string& answer = *reply;

    // A restarting console sends its start-up line when it is up, with no
    // answer's latency; the trickle is for answers.
    const bool restarted = std::exchange(restarting, false);
    if (restarted && !sit_out_restart(options.restart_time))
        return false;
    const bool trickled = !restarted && take_fault(options.trickle, trickle_left, line);
    const auto latency = restarted ? Clock::duration::zero() : Clock::duration(options.latency);
    const auto ready = (restarted ? Clock::now() : arrival) + latency;
    {
        const std::lock_guard lock(mutex);
        ++served.answers;
        served.bytes_out += answer.size();
        served.latency += std::chrono::duration_cast<std::chrono::nanoseconds>(latency);
    }
    if (latency.count() > 0 && !wait_tracing(ready))
        return false;
    // A slow restart: the first line, the console deaf for a while, then
    // its start-up line.
    const bool slow_reset = std::exchange(resetting, false) && options.reset_time.count() > 0;
    const std::string_view first_part =
        slow_reset ? std::string_view(answer).substr(0, answer.size() - startup_line.size()) : answer;
    if (!(trickled ? trickle_out(first_part, ready) : send(first_part, ready)))
        return false;
    if (slow_reset && !(sit_out_restart(options.reset_time) && send(startup_line, Clock::now())))
        return false;
    if (drop) {
        drop_line();
        return false;
    }
    return true;
}

void Simulator::State::serve()
{
#ifdef __linux__
    // The default slack of 50 us on every timed wait would add up over the
    // thousands of byte times of a paced transfer.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    const bool paced = options.line_speed > 0;
    char buffer[4096];
    for (;;) {
        if (!trace_if_due())
            return;
        pollfd fds[2] = {{master.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
        const int n = ::poll(fds, 2, poll_timeout());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (n == 0)
            continue;
        if (fds[1].revents)
            return;
        if (fds[0].revents & (POLLERR | POLLNVAL))
            return;
        if (!(fds[0].revents & (POLLIN | POLLHUP)))
            continue;
        const ssize_t got = ::read(master.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return;
        }
        if (got == 0)
            return;
        const auto size = static_cast<std::size_t>(got);
        // The bytes start down the line when they were written, or once the
        // bytes before them are through; byte k of them (from 0) is in after
        // k + 1 byte times.
        const auto chunk_start = paced ? std::max(Clock::now(), input_free_at) : Clock::now();
        if (paced)
            input_free_at = chunk_start + line_time(size);
        {
            const std::lock_guard lock(mutex);
            served.bytes_in += size;
        }
        // Where this read's bytes begin in `input`; below 0 once lines that
        // began in earlier reads are taken.
        auto chunk_begin = static_cast<long long>(input.size());
        input.append(buffer, size);
        std::size_t cr;
        while ((cr = input.find('\r')) != std::string::npos) {
            // A CR is always in this read's bytes: an earlier one would have
            // ended its line then.
            const auto arrival =
                paced ? chunk_start + line_time(static_cast<std::size_t>(static_cast<long long>(cr) - chunk_begin + 1))
                      : chunk_start;
            std::string line = input.substr(0, cr);
            input.erase(0, cr + 1);
            chunk_begin -= static_cast<long long>(cr + 1);
            // Between two answers is the only place a trace line may go.
            if (!wait_tracing(arrival) || !trace_if_due() || !handle(std::move(line), arrival))
                return;
        }
        if (input.size() > max_line)
            input.clear();
    }
}

void Simulator::State::configure(Options chosen)
{
    if (chosen.line_speed < 0 || chosen.erase_total < 0 || chosen.erase_time.count() < 0 ||
        chosen.latency.count() < 0 || chosen.trace_interval.count() < 0 ||
        chosen.trickle_interval.count() < 0 || chosen.restart_time.count() < 0 ||
        chosen.reset_time.count() < 0 || (chosen.ftdi_adapter && chosen.ftdi_adapter->count() <= 0) ||
        has_negative_after(chosen.silent) || has_negative_after(chosen.wrong_length) ||
        has_negative_after(chosen.trickle) || has_negative_after(chosen.unterminated) ||
        has_negative_after(chosen.restart))
        throw std::invalid_argument("simulator options must not be negative");
    if (std::any_of(chosen.cut_records.begin(), chosen.cut_records.end(),
                    [](int record) { return record < 0 || record >= static_cast<int>(log_size); }))
        throw std::invalid_argument("a cut record lies between 0 and 31");
    // LOG reports the last record in three digits.
    if (chosen.last_record < 0 || chosen.last_record > 999)
        throw std::invalid_argument("the last log record lies between 0 and 999");
    options = std::move(chosen);
    active_unit_id = stored_unit_id = options.identity.unit_id;
    records = make_log(options.last_record);
    lverb = make_lverb(options.identity);
    silent_left = fault_counts(options.silent);
    wrong_length_left = fault_counts(options.wrong_length);
    trickle_left = fault_counts(options.trickle);
    unterminated_left = fault_counts(options.unterminated);
    restart_left = fault_counts(options.restart);
    if (options.trace_interval.count() > 0)
        trace_due = Clock::now() + options.trace_interval;
    if (options.ftdi_adapter)
        adapter.emplace(*options.ftdi_adapter);
}

Simulator::Simulator(Options options) : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.configure(std::move(options));
    s.open_terminal();
    if (s.options.register_port)
        s.register_link();
    try {
        s.thread = std::thread([&s] {
            frame::name_this_thread("sim-console");
            s.serve();
        });
    } catch (...) {
        if (!s.link.empty())
            ::unlink(s.link.c_str());
        throw;
    }
}

Simulator::~Simulator()
{
    stop();
    if (!state_->link.empty())
        ::unlink(state_->link.c_str());
}

std::vector<std::optional<std::string>> Simulator::answers(Options options, const std::vector<std::string>& lines)
{
    // A state that never opens its terminal: nothing in answer_to() touches it.
    State s;
    s.configure(std::move(options));
    std::vector<std::optional<std::string>> out;
    out.reserve(lines.size());
    for (const std::string& line : lines)
        out.push_back(s.answer_to(without_leading_line_feeds(line)));
    return out;
}

const std::string& Simulator::port_path() const { return state_->path; }
const std::string& Simulator::registered_link() const { return state_->link; }

std::vector<std::string> Simulator::commands() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->commands;
}

std::vector<std::string> Simulator::pages() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->pages;
}

std::array<std::string, 32> Simulator::log_records() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->records;
}

std::string Simulator::lverb_line() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->lverb;
}

int Simulator::unit_id() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->active_unit_id;
}

Served Simulator::served() const
{
    const State& s = *state_;
    const std::lock_guard lock(s.mutex);
    Served served = s.served;
    served.line_speed = s.options.line_speed;
    if (s.options.ftdi_adapter)
        served.adapter_timer = s.low_latency_requested ? Adapter::LOW_LATENCY : *s.options.ftdi_adapter;
    const auto bytes = served.bytes_in + served.bytes_out;
    const auto wire = s.options.line_speed > 0
                          ? std::chrono::duration_cast<std::chrono::nanoseconds>(s.line_time(bytes))
                          : std::chrono::nanoseconds(0);
    served.ideal = wire + served.latency;
    return served;
}

std::string describe(const Served& served)
{
    const auto latency_ms = std::chrono::duration_cast<std::chrono::milliseconds>(served.latency).count();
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

void Simulator::request_low_latency()
{
    state_->low_latency_requested = true;
}

void Simulator::stop()
{
    State& s = *state_;
    const std::lock_guard lock(s.lifecycle);
    if (s.thread.joinable()) {
        const char byte = 1;
        // The pipe is non-blocking and one byte is enough: a full pipe
        // already wakes the thread.
        [[maybe_unused]] const ssize_t ignored = ::write(s.wake_write.get(), &byte, 1);
        s.thread.join();
    }
    s.master.close();
    s.slave.close();
}

}  // namespace vx7ksim
