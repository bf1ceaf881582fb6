// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cellgate/cellgate_export.h"
#include "cellgate/errors.hpp"
#include "cellgate/observer.hpp"

// What every service procedure reports while it runs, and how its caller
// stops it.
namespace cellgate {

// The step a procedure is at. A front end shows these; it never infers them.
enum class Phase {
    Identify,     // the identity reads
    Address,      // the address write, ACT->FLASH and RESET
    Bootloader,   // R5
    Erase,        // the flash erase; `done` counts erased sectors
    Write,        // the page transfer; `done` counts confirmed pages
    Reset,        // the closing RESET of an update
    Log,          // the 32 records; `done` counts records read
    Lverb,        // the verbose log line
    Strings,      // the string states; `done` counts states read
    Maintenance,  // one maintenance command
};

// "identify", "address", "bootloader", "erase", "write", "reset", "log",
// "lverb", "strings", "maintenance": the phase's name in machine output.
CELLGATE_EXPORT std::string_view phase_name(Phase phase);

struct Progress {
    Phase phase = Phase::Identify;
    std::size_t done = 0;
    std::optional<std::size_t> total;  // absent where the pack does not say
};

// Called on the procedure's own thread, between two exchanges; it may throw,
// which ends the procedure with that error.
using ProgressReport = std::function<void(const Progress&)>;

// True asks the procedure to stop. Consulted before every command line is
// written and while a procedure waits, never in the middle of an exchange.
using CancelCheck = std::function<bool()>;

// What a caller hands every procedure. Every member may be empty; the
// observer, when given, outlives the procedures it is handed to.
struct CELLGATE_EXPORT Context {
    ProgressReport progress{};
    CancelCheck cancel{};
    // True asks the procedure to stop only where a stop leaves the pack
    // whole: it is taken as `cancel` is, except by an update from its erase
    // on, which goes on to its end (and its identification after it), since
    // a stop there would leave the pack without firmware. For a stop nobody
    // is there to follow up (a hangup).
    CancelCheck cancel_unattended{};
    Observer* observer = nullptr;

    void report(Phase phase, std::size_t done, std::optional<std::size_t> total = std::nullopt) const;
    // The observer's calls, for a context that may have none.
    void identity_read(const data::BatteryRecord& pack) const;
    void about_to_change(const Change& change) const;
    void change_not_made(const Change& change) const;
    void pages_confirmed(std::size_t confirmed) const;
    void flash_written() const;
    void done() const;
    // Throws Cancelled("stopped on request") when the caller asks to stop.
    void check() const;
    bool cancelled() const;
    // Both stop requests as one check, for the battery interface's own
    // (BatteryVxInterface::set_cancel_check); empty when neither is given.
    CancelCheck stop_check() const;
    // This context without its unattended stop: for what must go on to its
    // end once it has begun.
    Context attended_only() const;
};

}  // namespace cellgate
