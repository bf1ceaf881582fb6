#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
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
//
// Every write to standard output is checked. The first that fails (a reader
// gone, a full disk) is told once on standard error, and the run goes on
// without standard output: a pack's work is never cut short for it, but the
// run must end saying it failed (out_failure).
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

    // The system's reason when a write to standard output failed (empty
    // where it is no longer known), also one made outside the console: the C
    // library's buffer is flushed to tell. Nothing when every byte went out.
    std::optional<std::string> out_failure();

private:
    void draw();
    void clear_bar();
    void write_out(std::string_view bytes);
    void write_failed(int error, std::string_view then);

    std::mutex guard_;
    ProgressStyle style_;
    std::size_t drawn_width_ = 0;  // of the line last drawn, for Plain to blank out
    std::vector<std::string> slots_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_draw_{};
    std::optional<std::string> out_failure_;
};

// True when standard error, or standard output, is a terminal.
bool stderr_is_terminal();
bool stdout_is_terminal();
// Switches standard output to binary, so raw log bytes pass unchanged.
void binary_stdout();

}  // namespace vx7kcli
