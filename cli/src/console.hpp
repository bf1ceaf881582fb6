#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vx7kcli {

// How progress is drawn on standard error.
enum class ProgressStyle {
    None,    // not at all: standard error is no terminal, or progress is unwanted
    Redraw,  // one line redrawn in place, cleared with an escape code
    Plain,   // the same without escape codes, for a terminal that has none (TERM=dumb)
};

// What standard error can show: None when it is no terminal, Plain on a
// terminal without escape codes, Redraw where escape codes work (on Windows
// once the console's VT mode is on, which this turns on).
ProgressStyle terminal_progress_style();

// The program's standard output and standard error, shared by the port
// threads. Every write takes one guard and is flushed at once, so lines of
// different threads never mix within a line.
class Console {
public:
    Console(ProgressStyle style, std::size_t slots);

    void out_line(std::string_view line);
    void err_line(std::string_view line);
    // Bytes to standard output as they are, which must be in binary mode.
    void out_raw(std::string_view bytes);

    // The progress of slot `slot` (one per port); all slots share one
    // redrawn line. Does nothing unless the console draws a bar.
    void progress(std::size_t slot, std::string text);
    // Ends the bar's line, if one was drawn.
    void end_progress();

private:
    void draw();
    void clear_bar();

    std::mutex guard_;
    ProgressStyle style_;
    std::size_t drawn_width_ = 0;  // of the line last drawn, for Plain to blank out
    std::vector<std::string> slots_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_draw_{};
};

// True when standard error, or standard output, is a terminal.
bool stderr_is_terminal();
bool stdout_is_terminal();
// Switches standard output to binary, so raw log bytes pass unchanged.
void binary_stdout();

}  // namespace vx7kcli
