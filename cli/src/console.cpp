#include "console.hpp"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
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

Console::Console(bool bar, std::size_t slots) : bar_(bar), slots_(slots) {}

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
    if (!bar_ || slot >= slots_.size())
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
    line += "\x1b[K";
    put(stderr, line);
    std::fflush(stderr);
    drawn_ = true;
}

void Console::clear_bar()
{
    if (drawn_)
        put(stderr, "\r\x1b[K");
}

bool stderr_is_terminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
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
