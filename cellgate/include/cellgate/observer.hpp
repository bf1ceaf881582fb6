// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "cellgate/cellgate_export.h"
#include "cellgate/operations.hpp"
#include "frame/battery_data.hpp"

// What a procedure does to a pack, told by the procedure at the moment it
// does it, for a caller that keeps a record of the operation. Progress
// reports are for people and may change with the procedures' steps; these
// are the facts a record rests on.
namespace cellgate {

// The change a procedure is about to make.
struct Change {
    enum class Kind { Address, Erase, Maintenance };
    Kind kind = Kind::Address;
    std::int64_t unit_id = 0;                // Address: the address about to be written
    std::optional<Operation> command{};      // Maintenance: the operation whose command is about to be sent
};

// Every call comes on the procedure's own thread. A call that throws ends
// the procedure with that error; about_to_change throws before anything of
// the change is sent.
class CELLGATE_EXPORT Observer {
public:
    virtual ~Observer();

    // The pack's identity has been read, as `pack` holds it: every
    // identification, the one after an address change's restart and after an
    // update's included.
    virtual void identity_read(const data::BatteryRecord& pack);
    // The next line the procedure sends changes the pack; from then on the
    // pack may be changed even when its answer is lost, unless
    // change_not_made follows.
    virtual void about_to_change(const Change& change);
    // The change just announced was not made: a stop request came before
    // its line, which was not sent.
    virtual void change_not_made(const Change& change);
    // The pack has confirmed `confirmed` pages of an update, counted from
    // its first.
    virtual void pages_confirmed(std::size_t confirmed);
    // The pack has confirmed every page of an update: it holds the new
    // firmware whole, and runs it once restarted. The closing RESET follows.
    virtual void flash_written();
    // The procedure has done all it was asked.
    virtual void done();
};

}  // namespace cellgate
