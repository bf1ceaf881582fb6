// SPDX-License-Identifier: Apache-2.0
#include "console.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace vx7kcli {

namespace {

// False when not every byte reached the stream's file; errno says why. A
// failure is forgotten by the stream, so that the next write is tried anew.
bool put(std::FILE* stream, std::string_view bytes)
{
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    const int error = errno;
    if (written)
        return true;
    std::clearerr(stream);
    errno = error;
    return false;
}

bool flushed(std::FILE* stream)
{
    if (std::fflush(stream) == 0)
        return true;
    const int error = errno;
    std::clearerr(stream);
    errno = error;
    return false;
}

// A terminal line redrawn faster than this only flickers.
constexpr auto REDRAW = std::chrono::milliseconds(50);

}  // namespace

Console::Console(ProgressStyle style, std::size_t slots) : style_(style), slots_(slots) {}

void Console::out_line(std::string_view line)
{
    const std::lock_guard lock(guard_);
    std::string bytes(line);
    bytes += '\n';
    write_out(bytes);
}

void Console::err_line(std::string_view line)
{
    const std::lock_guard lock(guard_);
    clear_bar();
    put(stderr, line);
    put(stderr, "\n");
    flushed(stderr);
    if (drawn_)
        draw();
}

void Console::out_raw(std::string_view bytes)
{
    const std::lock_guard lock(guard_);
    write_out(bytes);
}

std::optional<std::string> Console::out_failure()
{
    const std::lock_guard lock(guard_);
    // Written past the console (--help, a Mismatch line): what is still
    // buffered fails at the flush with its reason; a failure already met
    // stays in the stream, its reason gone.
    if (!out_failure_ && !flushed(stdout)) {
        write_failed(errno, "");
    } else if (!out_failure_ && std::ferror(stdout) != 0) {
        std::clearerr(stdout);
        write_failed(0, "");
    }
    return out_failure_;
}

void Console::write_out(std::string_view bytes)
{
    if (out_failure_)
        return;  // the run goes on without standard output
    if (!put(stdout, bytes) || !flushed(stdout))
        write_failed(errno, "; the run goes on without it");
}

void Console::write_failed(int error, std::string_view then)
{
    out_failure_ = error == 0 ? std::string() : std::generic_category().message(error);
    const std::string reason = error == 0 ? "" : " (" + *out_failure_ + ")";
    clear_bar();
    put(stderr, "vx7k: standard output cannot be written" + reason + std::string(then) + "\n");
    flushed(stderr);
    if (drawn_)
        draw();
}

void Console::progress(std::size_t slot, ProgressLine line)
{
    if ((style_ != ProgressStyle::Redraw && style_ != ProgressStyle::Plain) || slot >= slots_.size())
        return;
    const std::lock_guard lock(guard_);
    slots_[slot] = std::move(line);
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_draw_ < REDRAW)
        return;
    last_draw_ = now;
    draw();
}

void Console::end_progress()
{
    const std::lock_guard lock(guard_);
    if (!drawn_)
        return;
    draw();
    put(stderr, "\n");
    flushed(stderr);
    drawn_ = false;
}

void Console::draw()
{
    // One column short of the width: a line that fills the last column
    // makes some terminals wrap, and the next redraw would land below it.
    const std::size_t width = std::max<std::size_t>(terminal_width(), 2) - 1;
    std::string text;
    if (style_ == ProgressStyle::Redraw) {
        if (drawn_lines_ > 1)
            text += "\r\x1b[" + std::to_string(drawn_lines_ - 1) + "A";
        std::size_t lines = 0;
        for (const std::optional<ProgressLine>& slot : slots_) {
            if (!slot)
                continue;
            text += (lines == 0 ? "\r" : "\n") + fitted(*slot, width) + "\x1b[K";
            ++lines;
        }
        put(stderr, text);
        flushed(stderr);
        drawn_lines_ = lines;
        drawn_ = true;
        return;
    }
    // Without escape codes there is no going back up: every port on one
    // line, with a bar where there is only one.
    std::vector<ProgressLine> shown;
    for (const std::optional<ProgressLine>& slot : slots_) {
        if (slot)
            shown.push_back(*slot);
    }
    std::string line;
    if (shown.size() == 1) {
        line = fitted(shown.front(), width);
    } else {
        for (const ProgressLine& part : shown)
            line += (line.empty() ? "" : "  |  ") + summary(part);
        if (line.size() > width)
            line.resize(width);
    }
    text = "\r" + line;
    // What is left of a longer line is blanked out.
    if (line.size() < drawn_width_)
        text += std::string(drawn_width_ - line.size(), ' ');
    put(stderr, text);
    flushed(stderr);
    drawn_width_ = line.size();
    drawn_ = true;
}

void Console::clear_bar()
{
    if (!drawn_)
        return;
    if (style_ == ProgressStyle::Redraw) {
        put(stderr, drawn_lines_ > 1 ? "\r\x1b[" + std::to_string(drawn_lines_ - 1) + "A\x1b[J" : "\r\x1b[J");
        drawn_lines_ = 0;
    } else {
        put(stderr, "\r" + std::string(drawn_width_, ' ') + "\r");
    }
}

namespace {

constexpr std::size_t NARROWEST_BAR = 10;
constexpr std::size_t WIDEST_BAR = 30;
// Less of a port's name than this tells nothing: it is left out instead.
constexpr std::size_t SHORTEST_PORT = 12;
constexpr std::string_view CUT = "...";

// A part with the two spaces before it; nothing where there is no part.
std::size_t room_of(const std::string& part)
{
    return part.empty() ? 0 : part.size() + 2;
}

// " 41%": floored, so that 100% means done, and as wide at 5% as at 50%.
std::string percent_of(double fraction)
{
    char text[8];
    std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100));
    return text;
}

std::string bar_of(double fraction, std::size_t cells)
{
    const auto filled = static_cast<std::size_t>(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(cells));
    return "[" + std::string(filled, '#') + std::string(cells - filled, '.') + "]";
}

// The port's name in `room` columns at most, its front cut where it must be.
std::string port_in(const std::string& port, std::size_t room)
{
    if (port.size() <= room)
        return port;
    return std::string(CUT) + port.substr(port.size() - (room - CUT.size()));
}

}  // namespace

std::string fitted(const ProgressLine& line, std::size_t width)
{
    const bool measured = line.fraction.has_value();
    const std::string percent = measured ? percent_of(*line.fraction) : "";
    // The time there is room for first: what is left, else what has passed.
    const std::string& time = line.left.empty() ? line.elapsed : line.left;
    const std::string& elapsed = line.left.empty() ? std::string() : line.elapsed;

    // Shown whatever the width: the phase, its percentage (without a total,
    // its count instead) and its time.
    std::size_t used = line.phase.size() + (measured ? percent.size() + 1 : room_of(line.count)) + room_of(time);
    const auto take = [&](std::size_t needed) {
        if (needed == 0 || used + needed > width)
            return false;
        used += needed;
        return true;
    };
    const bool bar = measured && take(NARROWEST_BAR + 3);  // " [" and "]"
    const bool count = !measured || take(room_of(line.count));
    const bool rate = take(room_of(line.rate));
    std::string port;
    if (!line.port.empty() && used + std::min(line.port.size(), SHORTEST_PORT) + 1 <= width) {
        port = port_in(line.port, width - used - 1);
        used += port.size() + 1;
    }
    const bool elapsed_too = take(room_of(elapsed));
    // What is left over widens the bar.
    const std::size_t cells = std::min(WIDEST_BAR, NARROWEST_BAR + (width - std::min(width, used)));

    std::string text = port.empty() ? line.phase : port + " " + line.phase;
    if (measured)
        text += " " + percent;
    if (bar)
        text += " " + bar_of(*line.fraction, cells);
    for (const auto& [shown, part] : {std::pair{count, &line.count}, std::pair{rate, &line.rate},
                                      std::pair{elapsed_too, &elapsed}, std::pair{true, &time}}) {
        if (shown && !part->empty())
            text += "  " + *part;
    }
    // Narrower than the few figures that always show: cut at the width.
    if (text.size() > width)
        text.resize(width);
    return text;
}

std::string summary(const ProgressLine& line)
{
    std::string text = line.port + " " + line.phase;
    if (line.fraction)
        text += " " + percent_of(*line.fraction);
    for (const std::string* part : {&line.count, &line.rate, &line.elapsed, &line.left}) {
        if (!part->empty())
            text += "  " + *part;
    }
    return text;
}

std::size_t terminal_width()
{
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
#else
    winsize size{};
    if (::ioctl(fileno(stderr), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    if (const char* columns = std::getenv("COLUMNS")) {
        const long value = std::strtol(columns, nullptr, 10);
        if (value > 0)
            return static_cast<std::size_t>(value);
    }
    return 80;
}

bool stderr_is_terminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

ProgressStyle terminal_progress_style()
{
    if (!stderr_is_terminal())
        return ProgressStyle::Lines;
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::string(term) == "dumb")
        return ProgressStyle::Plain;
#ifdef _WIN32
    // Escape codes reach a Windows console as text unless its VT mode is on.
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode) ||
        !SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return ProgressStyle::Plain;
#endif
    return ProgressStyle::Redraw;
}

bool stdout_is_terminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(fileno(stdout)) != 0;
#endif
}

void binary_stdout()
{
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

}  // namespace vx7kcli
