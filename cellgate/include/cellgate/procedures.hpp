// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cellgate/battery_vx_interface.hpp"
#include "cellgate/cellgate_export.h"
#include "cellgate/operations.hpp"
#include "cellgate/page_image.hpp"
#include "cellgate/progress.hpp"
#include "frame/battery_data.hpp"

// The service procedures that every front end runs, each written once: the
// window and the command-line tool only start them and show what they report.
//
// Each runs on the caller's thread on the battery interface's open port,
// reports through `context.progress`, tells `context.observer` what it does
// to the pack, and stops between two exchanges when `context.cancel` asks,
// with Cancelled. Errors of the pack and of the line end a procedure with
// their type unchanged; their message gains what happened on the line
// (failure_message: the pack's answer, its silence, or a line that went
// away, and where the procedure was), and where a procedure changes the
// pack, what state it left the pack in.
namespace cellgate {

// The largest MDB unit address the tool sends: the console's own limit is
// not known, and 32 bits is what its parameters hold.
inline constexpr std::int64_t MAX_UNIT_ID = 4294967295;

// The pack's identity, read into the interface's record and returned.
CELLGATE_EXPORT data::BatteryRecord identify(BatteryVxInterface& battery, const Context& context = {});

struct AddressChange {
    std::int64_t before = 0;     // as read before the change
    data::BatteryRecord after;   // the identification after the pack's restart
};

// Reads the current address, stores `unit_id` (EXIT, W209, ACT->FLASH,
// RESET), then identifies the pack again once it has restarted. Throws
// cellgate::Error when `unit_id` lies outside 0..MAX_UNIT_ID (nothing is
// sent), and tellwire::Error when the pack comes back with another address than the one
// stored, saying which.
CELLGATE_EXPORT AddressChange change_address(BatteryVxInterface& battery, std::int64_t unit_id,
                                             const Context& context = {});

struct EraseTiming {
    // How often the erased-sector count is asked for while the flash erases.
    std::chrono::milliseconds poll{200};
    // Without a total from the pack, the erase counts as finished once its
    // count has not grown for this long.
    std::chrono::milliseconds settle{2000};
    // An erase still going after this long fails the update.
    std::chrono::milliseconds limit{120000};
};

struct UpdateResult {
    std::size_t pages = 0;
    std::int64_t bootloader_version = 0;
    std::int64_t erased_sectors = 0;  // 0 after a dry run
    bool written = false;             // false after a dry run
    // Every page was confirmed and the RESET sent, but its answer did not
    // come or was not RESET's: the update completed all the same, and the
    // identification after it tells whether the pack runs.
    bool restart_unanswered = false;
};

// The whole firmware update of `image`, every step after the one before it:
// the bootloader (one other than EXPECTED_BOOTLOADER refuses the update,
// naming the version found, before anything changes on the pack); unless
// `dry_run`, the erase and its wait; the transfer of exactly the checked
// pages; the closing RESET.
//
// From the erase on, the context's unattended stop is no longer taken: the
// update goes on to its end. Once the erase has begun, every failure and
// every stop says in its
// message what the pack was left with ("the flash was erased and the update
// stopped at page 7 of 1000: ... The pack has no working firmware until an
// update completes."), with the step's own message kept, and keeps its type.
// An update whose every page was confirmed and whose RESET went out has
// completed, whatever the pack answers to the RESET: it returns, with
// restart_unanswered set where the answer was missing or wrong. Only a line
// that failed under the RESET, which may not have gone out, still fails.
CELLGATE_EXPORT UpdateResult update_firmware(BatteryVxInterface& battery, const PageImage& image,
                                             bool dry_run, const EraseTiming& timing = {},
                                             const Context& context = {});

struct AfterUpdate {
    std::optional<data::BatteryRecord> pack;  // as identified after the restart; nothing when it did not answer
    // Without a pack: "the update completed; the pack did not answer after
    // its restart: check it (no answer to R209 within 1 s)", or, for a stop
    // asked for meanwhile, that the update completed and the pack was not
    // identified again. A fact of its own, never a reason to update again.
    std::string unanswered;
};

// The identification after a completed update's closing RESET, to learn the
// firmware the pack now runs. A restarting pack may miss the first, so it
// is asked a few times. Throws nothing of the pack's or of the line's: the
// update has completed whatever they do now, and the context's unattended
// stop does not cut this short.
CELLGATE_EXPORT AfterUpdate identify_after_update(BatteryVxInterface& battery, const Context& context = {});

struct CELLGATE_EXPORT LogDownload {
    std::string bytes;         // every byte received, in order, whatever was missing
    std::vector<int> missing;  // the records that came empty or cut off, by the pack's numbering
    bool verbose = false;      // the verbose log line, whose one line is "missing" as 0
    // The port's reason when a missing record's read was cut short on a line
    // that kept sending (the last such); empty otherwise.
    std::string line_note;

    bool complete() const { return missing.empty(); }
    // "records 3 and 17 did not arrive whole (empty or cut off)", with the
    // line note in brackets after it where there is one; empty when complete.
    std::string missing_text() const;
};

// Told of each log record as it arrives, before the next one is asked for,
// on the procedure's thread: its number by the pack's numbering (the verbose
// log line is 0) and every byte received for it, so that a caller can show
// the records as they come and keep them when the download is cut short.
using RecordArrived = std::function<void(int record, std::string_view bytes)>;

// The 32 log records, oldest first; a record that arrives empty or without
// its line end is named in `missing`.
CELLGATE_EXPORT LogDownload download_log(BatteryVxInterface& battery, const Context& context = {},
                                         const RecordArrived& arrived = {});
// The verbose log line; when it arrives empty or without its line end,
// `missing` holds 0.
CELLGATE_EXPORT LogDownload download_lverb(BatteryVxInterface& battery, const Context& context = {},
                                           const RecordArrived& arrived = {});

// The state texts of `strings` (each 1..5, else cellgate::Error before
// anything is sent), in the order given, as the pack sent them.
CELLGATE_EXPORT std::vector<std::pair<int, std::string>> read_string_states(BatteryVxInterface& battery,
                                                                             const std::vector<int>& strings,
                                                                             const Context& context = {});

struct BootloaderCheck {
    std::int64_t version = 0;  // as the pack reported it
    bool expected = false;     // BatteryVxInterface::check_bootloader's judgement
};

CELLGATE_EXPORT BootloaderCheck read_bootloader(BatteryVxInterface& battery, const Context& context = {});

// One maintenance command (an operation whose row has one), confirmed by the
// pack or failed.
CELLGATE_EXPORT void run_maintenance(BatteryVxInterface& battery, Operation command,
                                     const Context& context = {});

// A whole number in `text` between `lowest` and `highest`, all of it digits
// (a leading minus for a negative one): no clamping, no wrap, no trailing
// text. Throws cellgate::Error "<what> must be a whole number from <lowest>
// to <highest>, not <text>" otherwise.
CELLGATE_EXPORT std::int64_t parse_whole_number(std::string_view text, std::int64_t lowest,
                                                std::int64_t highest, std::string_view what);

}  // namespace cellgate
