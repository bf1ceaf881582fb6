// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A simulated VX7K BMS console on a pseudo-terminal, for tests, demos and
// technicians without hardware. It answers the console commands that the tool
// uses with the console's framings, on its own thread, until it is destroyed.
namespace vx7ksim {

// Every text is sent as its bytes: control bytes (ESC, backspace) and bytes
// from 0x80 up are answered unchanged and counted one each in the
// answer-length line; only CR and LF would break the console's framing.
struct Identity {
    int unit_id = 17;                              // parameter 209
    std::string firmware = "mcu_app 1.2.3.4";      // parameter 0
    std::string serial_number = "VX7K200A0001";    // parameter 210
    std::string bms_serial = "BMS_0815";           // parameter 11
    int bootloader = 201;                          // parameter 5
    std::array<std::string, 5> strings{"NORMAL", "NORMAL", "NORMAL", "NORMAL", "NORMAL"};  // 276..280
};

// A fault for the command lines that `command` names (the line without its
// CR: "R209", or a prefix ending in '*': "FLASH->WRITE_PAGE *"). It lets the
// first `after` of them pass, then hits the next `times` of them, or all the
// rest when `times` is negative. Faults are tried in their order and the
// first to hit a line takes it: the ones after it neither see nor count it.
// A silenced command is recorded in commands() but neither carried out nor
// answered, as if the console had missed it; a wrong length changes only the
// answer-length line of a standard answer.
struct Fault {
    std::string command;  // the command line without its CR, or a prefix of it ending in '*'
    int times = -1;
    int after = 0;        // matching lines passed unfaulted before the first hit
};

// How a pack starts, with its firmware or without, and what its bootloader
// does with a command it does not know while the pack has none.
enum class NoFirmware {
    Off,           // starts with its firmware; without it (after an erase), "COMMAND ERROR"
    CommandError,  // starts without firmware; "COMMAND ERROR"
    Silent,        // starts without firmware; no answer at all
};

struct Options {
    Identity identity;
    int last_record = 5;                           // the record LOG reports
    int erase_total = 64;                          // sectors FLASH->ERASED_PAGE counts up to
    std::chrono::milliseconds erase_time{600};     // time to erase all of them
    bool report_erase_total = false;               // FLASH->ERASED_PAGE answers "Erased sectors: N of T"
    // A scripted erase: FLASH->ERASED_PAGE answers these counts in turn after
    // an erase, the last one from then on, whatever the time; a page written
    // before the last count was told is refused, as flash still erasing
    // would. Empty: the count grows with erase_time.
    std::vector<int> erase_counts;
    std::chrono::milliseconds latency{0};          // before each answer, from the command's arrival
    // Bits per second of the line, in both directions, at 10 bits a byte: a
    // command is taken only once its last byte would have come in, and an
    // answer's bytes go out as they would arrive. 0: unpaced, every byte at once.
    int line_speed = 0;
    // Every trace_interval the console sends "TRACE U=53.12V I=-4.1A SOC=87% T=24C\r\n" on its own,
    // between answers and while one is delayed, never inside one; TRACE OFF does not stop it.
    // A trace line is left out while the client has not read the last few, as
    // a real line would lose them. 0: no trace.
    std::chrono::milliseconds trace_interval{0};
    std::vector<Fault> silent;                     // no answer at all
    std::vector<Fault> wrong_length;               // answer-length line announces one byte too many
    bool crlf = false;                             // end answer lines with CR LF
    int refuse_page = -1;                          // the page (0 = first since the last erase) FLASH->WRITE_PAGE refuses
    // Records (0..31) whose LOGREAD sends only the first half of the record's
    // bytes, without its line feed, and nothing more: the client's read runs out.
    std::vector<int> cut_records;
    int drop_after = -1;                           // close the line once this many commands are answered; 0: at the first
    // Answers that go out one byte every trickle_interval, whatever the line
    // speed: a console that never pauses as long as a read timeout, though
    // the whole answer takes much longer.
    std::vector<Fault> trickle;
    std::chrono::milliseconds trickle_interval{100};
    // Lines answered, in place of their answer, by unterminated_size bytes
    // of text without a CR or LF: a line that never ends.
    std::vector<Fault> unterminated;
    std::size_t unterminated_size = std::size_t{1} << 20;
    // Lines that find the console restarting on its own, as after a power
    // dip: not carried out and not answered; restart_time later (bytes that
    // arrive meanwhile are lost) it sends "VX7K BMS restarted\r\n" and is as
    // after a RESET: back in remote mode, on its stored unit address, with
    // no erase under way.
    std::vector<Fault> restart;
    std::chrono::milliseconds restart_time{0};
    // One line meets one of silent, restart, unterminated and wrong_length
    // at most, tried in that order; a trickle paces whatever answer it gets
    // but a start-up line.
    //
    // A USB serial adapter on the line, as an FTDI chip with this latency
    // timer (the drivers' default is 16 ms): what the console sends reaches
    // the client in packets of 62 bytes, and a shorter rest only once the
    // timer has run from its first byte. request_low_latency() makes the
    // timer 1 ms. Nothing: the console's line reaches the client directly.
    std::optional<std::chrono::milliseconds> ftdi_adapter;
    // After a RESET, the console is deaf this long between "WAIT FOR SYSTEM
    // RESTART..." and its start-up line, as a pack that takes its time to
    // restart; bytes that arrive meanwhile are lost. 0: both at once.
    std::chrono::milliseconds reset_time{0};
    // A pack without firmware, from an erase until an update completes, and
    // from the start unless Off: only its bootloader answers, R5,
    // FLASH->ERASE, FLASH->ERASED_PAGE, FLASH->WRITE_PAGE and RESET; the
    // rest gets "COMMAND ERROR" in the standard framing, LOGREAD and LVERB
    // too, or nothing with Silent, and no trace line goes out. A power
    // dip's restart brings no firmware back. An update completes with the
    // RESET that comes straight after its last page: every page since the
    // erase confirmed, with nothing else between the first of them and the
    // RESET (a refused or missed page, a poll, a new session's R5 or EXIT
    // leave the pack without firmware, also across that RESET). The pack
    // then answers as before the erase, with the same firmware.
    NoFirmware no_firmware = NoFirmware::Off;
    // The pages a whole image has: with it, the RESET completes an update
    // only after exactly this many. 0: whatever number came, as a console
    // that cannot tell a stop between two pages from the end of the image.
    int image_pages = 0;
    // A pack with two flash banks: its firmware goes on answering through an
    // erase and a cut-off update, until a new image is whole. For what
    // follows a cut-off update on a pack that can still be identified.
    bool two_banks = false;
    bool register_port = true;                     // link the port into the simulated-ports folder
};

// What the console has served so far, and the least time it could have
// taken: the ideal that a measured run is held against.
struct Served {
    int line_speed = 0;          // as in Options
    std::size_t commands = 0;    // command lines taken, answered or not
    std::size_t answers = 0;     // those that were answered
    std::size_t bytes_in = 0;    // every byte received, stray ones included
    // Every byte of every answer. Trace lines are left out: they go out while
    // a client waits anyway, and would only inflate the ideal.
    std::size_t bytes_out = 0;
    std::chrono::nanoseconds latency{0};  // every answer's latency, added up
    // Every byte in and out at the line speed, plus `latency`: what a client
    // that sends each command the moment it has the last answer would need.
    // Unpaced, bytes take no time and this is `latency` alone.
    std::chrono::nanoseconds ideal{0};
    // The adapter's latency timer as it stands, 0 without an adapter, and
    // what the timer added to what the line took: for every packet it let
    // go, from its last byte's arrival to its going. Not in `ideal`, so that
    // a measured run can be held against the line and the adapter apart.
    std::chrono::milliseconds adapter_timer{0};
    std::chrono::nanoseconds adapter_held{0};
};

// One line for a person and for a script, as for an identification: "served
// 6 commands (6 answered): 25 bytes in, 255 bytes out at 115200 bit/s, 12 ms
// of answer latency; ideal 0.036306 s" ("bytes out unpaced" without a line
// speed). Through an adapter, ", 72.000 ms held by the adapter (timer 16 ms)"
// comes before the ideal. The ideal is in seconds with six decimals, always
// last.
std::string describe(const Served& served);

class Simulator {
public:
    // Opens and serves the pseudo-terminal at once. Throws std::invalid_argument
    // for a negative speed, time, interval, total, image size or fault's
    // `after`, a last record outside 0..999 or a cut record outside 0..31,
    // and std::system_error when the terminal or the link cannot be made;
    // nothing is left open then.
    explicit Simulator(Options options = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // The pseudo-terminal's path, to open as a serial port.
    const std::string& port_path() const;
    // The link in the simulated-ports folder, or empty when not registered.
    const std::string& registered_link() const;

    // What has happened so far, for tests to compare with what the tool did.
    std::vector<std::string> commands() const;     // every command line received, without its CR
    std::vector<std::string> pages() const;        // the page texts stored since the last erase, in order
    std::array<std::string, 32> log_records() const;  // record i as LOGREAD<i> sends it, LF included
    std::string lverb_line() const;                // as LVERB sends it, LF included
    int unit_id() const;                           // the active MDB unit address
    bool has_firmware() const;                     // false while only the bootloader answers
    // Counted before an answer's first byte goes out: once a client has read
    // an answer, what it asked for is in here.
    Served served() const;

    // The driver's side of a low-latency request on the adapter's port
    // (ASYNC_LOW_LATENCY): its latency timer becomes 1 ms for what the
    // console sends from now on. Without an adapter it changes nothing. Any
    // thread.
    void request_low_latency();

    // Stops answering and closes the console's end of the line.
    void stop();

    // What a console started with `options` sends for each of `lines`
    // (command lines as received, without their CR), answered one after the
    // other, or nothing for a line that a fault silences. No terminal, no
    // thread and no waiting: latency, pacing, a trickle, the trace, a
    // restart's pause, the adapter and a dropped line play no part. For trying the
    // command parser on any bytes. Throws std::invalid_argument as the
    // constructor does.
    static std::vector<std::optional<std::string>> answers(Options options, const std::vector<std::string>& lines);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vx7ksim
