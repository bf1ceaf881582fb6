// SPDX-License-Identifier: Apache-2.0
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
    None,    // not at all: progress is unwanted
    Lines,   // standard error is no terminal: a plain line now and then, never redrawn
    Redraw,  // one line per port, redrawn in place with escape codes
    Plain,   // one line for every port, redrawn without escape codes (TERM=dumb)
};

// What standard error can show: Lines when it is no terminal, Plain on a
// terminal without escape codes, Redraw where escape codes work (on Windows
// once the console's VT mode is on, which this turns on).
ProgressStyle terminal_progress_style();

// One port's progress as a terminal shows it:
//   "COM3 write  41% [######........]  412/1000 pages  18.7 pages/s  0:22 elapsed  0:31 left"
// Every part but the phase may be empty. A line too narrow for them all
// keeps what matters most: the percentage, the bar, the count, the time
// left, the rate, the port (cut from the front: its tail tells ports apart),
// the elapsed time. The percentage and the time (left, or elapsed where
// nothing tells how long is left) show from 40 columns up.
struct ProgressLine {
    std::string port;  // as it may be shown: escaped
    std::string phase;
    std::optional<double> fraction;  // done of the total, where there is one
    std::string count;               // "412/1000 pages"
    std::string rate;                // "18.7 pages/s"
    std::string elapsed;             // "0:22 elapsed"
    std::string left;                // "0:31 left"
};

// `line` as it fits in `width` columns.
std::string fitted(const ProgressLine& line, std::size_t width);

// `line` whole, without its bar, for a line of several ports.
std::string summary(const ProgressLine& line);

// The width of the terminal on standard error, else COLUMNS, else 80.
std::size_t terminal_width();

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

    ProgressStyle style() const { return style_; }

    // The progress of slot `slot` (one per port), each on its own line, or
    // all on one under Plain. Does nothing unless the console redraws.
    void progress(std::size_t slot, ProgressLine line);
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
    std::size_t drawn_lines_ = 0;  // on screen now, for Redraw to go back over
    std::vector<std::optional<ProgressLine>> slots_;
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
