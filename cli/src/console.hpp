#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vx7kcli {

// The program's standard output and standard error, shared by the port
// threads. Every write takes one guard and is flushed at once, so lines of
// different threads never mix within a line.
class Console {
public:
    // `bar`: draw progress on standard error; meant for a terminal only.
    Console(bool bar, std::size_t slots);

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
    bool bar_;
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
