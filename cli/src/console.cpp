#include "console.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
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

void Console::progress(std::size_t slot, std::string text)
{
    if (style_ == ProgressStyle::None || slot >= slots_.size())
        return;
    const std::lock_guard lock(guard_);
    slots_[slot] = std::move(text);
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
    std::string line = "\r";
    bool first = true;
    for (const std::string& slot : slots_) {
        if (slot.empty())
            continue;
        if (!first)
            line += "  |  ";
        line += slot;
        first = false;
    }
    const std::size_t width = line.size() - 1;
    if (style_ == ProgressStyle::Redraw) {
        line += "\x1b[K";
    } else if (width < drawn_width_) {
        // Without escape codes, what is left of a longer line is blanked out.
        line += std::string(drawn_width_ - width, ' ');
    }
    put(stderr, line);
    flushed(stderr);
    drawn_width_ = width;
    drawn_ = true;
}

void Console::clear_bar()
{
    if (!drawn_)
        return;
    if (style_ == ProgressStyle::Redraw)
        put(stderr, "\r\x1b[K");
    else
        put(stderr, "\r" + std::string(drawn_width_, ' ') + "\r");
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
        return ProgressStyle::None;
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
