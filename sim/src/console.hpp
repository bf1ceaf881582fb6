// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "faults.hpp"
#include "vx7ksim/simulator.hpp"

namespace vx7ksim {

// What the console sends once it is up again, after a RESET or on its own.
inline constexpr std::string_view STARTUP_LINE = "VX7K BMS restarted\r\n";
// What the console sends on its own while tracing; the values agree with the
// verbose log line's.
inline constexpr std::string_view TRACE_LINE = "TRACE U=53.12V I=-4.1A SOC=87% T=24C\r\n";
inline constexpr std::size_t LOG_RECORDS = 32;

// What the console did with one command line, and the bytes it sends for it.
struct Reply {
    enum class Kind {
        Silent,   // nothing goes out
        Answer,   // the answer, in the framing its command has
        Reset,    // a RESET: its first line, then STARTUP_LINE, which the console sends once it is up
        Restart,  // the line found the console restarting on its own: STARTUP_LINE, sent once it is up
    };
    Kind kind = Kind::Answer;
    std::string bytes;
};

// The console of the simulated pack: the commands it knows, their answers
// and what they change (the unit address, the flash, the firmware: without
// it only the bootloader answers). No I/O and no clock of its own: it is
// told when each line arrives, so an erase's progress can be tried on paper.
class Console {
public:
    using Clock = std::chrono::steady_clock;

    // `options` has passed the simulator's checks.
    explicit Console(const Options& options);

    // Carries out one command line (as received, without its CR) that came
    // in at `now`, changed as `fault` says.
    Reply answer(std::string_view line, Clock::time_point now, FaultKind fault = FaultKind::None);

    const std::vector<std::string>& pages() const { return pages_; }  // stored since the last erase
    const std::array<std::string, LOG_RECORDS>& log_records() const { return records_; }
    const std::string& lverb_line() const { return lverb_; }
    int unit_id() const { return active_unit_id_; }
    bool has_firmware() const { return firmware_; }

private:
    enum class Framing { Standard, Raw, Reset };
    struct Said {
        std::string text;
        Framing framing = Framing::Standard;
    };
    Said carry_out(std::string_view cmd, Clock::time_point now);
    // FLASH->ERASE, its poll and the page write.
    Said carry_out_flash(std::string_view cmd, Clock::time_point now);
    // What the bootloader does with a line it does not know.
    Reply refuse(bool wrong_length) const;
    void follow_image(std::string_view line, bool heard);
    // A RESET: the pack gets its firmware back when it closes a whole image.
    void reset();
    Said read_parameter(std::string_view cmd) const;
    std::string erase_status(Clock::time_point now);
    std::string standard(std::string_view text, bool wrong_length) const;
    std::string_view line_end() const { return options_.crlf ? "\r\n" : "\r"; }
    bool is_cut(long long record) const;
    // As after a RESET: back in remote mode, on the stored unit address,
    // with no erase under way.
    void restart();

    Options options_;
    std::array<std::string, LOG_RECORDS> records_;
    std::string lverb_;
    std::vector<std::string> pages_;
    int active_unit_id_;
    int stored_unit_id_;
    bool remote_mode_ = true;
    std::optional<Clock::time_point> erase_started_;
    int pages_since_erase_ = 0;
    std::size_t erase_polls_ = 0;  // FLASH->ERASED_PAGE answered since the last erase
    bool firmware_;
    // The pages confirmed since the last erase while they may still make a
    // whole image; nothing once a line other than a page write came between
    // them, a page was refused, or a RESET closed them.
    std::optional<int> image_pages_;
};

}  // namespace vx7ksim
