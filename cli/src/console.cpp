#include "console.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vx7kcli {

namespace {

void put(std::FILE* stream, std::string_view bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

// A terminal line redrawn faster than this only flickers.
constexpr auto REDRAW = std::chrono::milliseconds(50);

}  // namespace

Console::Console(ProgressStyle style, std::size_t slots) : style_(style), slots_(slots) {}

void Console::out_line(std::string_view line)
{
    const std::lock_guard lock(guard_);
    put(stdout, line);
    put(stdout, "\n");
    std::fflush(stdout);
}

void Console::err_line(std::string_view line)
{
    const std::lock_guard lock(guard_);
    clear_bar();
    put(stderr, line);
    put(stderr, "\n");
    std::fflush(stderr);
    if (drawn_)
        draw();
}

void Console::out_raw(std::string_view bytes)
{
    const std::lock_guard lock(guard_);
    put(stdout, bytes);
    std::fflush(stdout);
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
    std::fflush(stderr);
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
    std::fflush(stderr);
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
