// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "servicepane/servicepane_export.h"

#include <optional>
#include <string>

#include "servicepane/operation.hpp"

namespace servicepane {

// What a procedure told its observer, handed from the job's worker to the
// window in the order it was told.
struct PackFact {
    enum class Kind {
        IdentityRead,  // the pack answered its identification: its firmware runs
        EraseAnnounced,  // the erase's line goes next: from then on the flash may be erased
        EraseNotMade,    // the erase announced was not sent
        FlashWritten,    // every page of the update is confirmed
    };
    Kind kind = Kind::IdentityRead;

    friend bool operator==(const PackFact&, const PackFact&) = default;
};

// The pack shown and the job that runs, as the window knows them: fed only
// by the window's own doings (a job begun and ended, a pack identified) and
// by the facts its jobs' procedures told. Nothing in it is guessed from a
// progress step or from a message's words. On the UI thread.
class SERVICEPANE_EXPORT PackState {
public:
    enum class Firmware {
        Current,  // as the last identification read it
        Erased,   // an update has announced its erase and not written the last page yet
        Missing,  // an update ended between its erase and its last page
    };

    // The pack `serial` is shown. True when it is not the one shown before
    // (or none was): what was known of the firmware was of that one.
    bool identified_as(const std::string& serial);
    void job_began(Operation operation);
    void job_ended();
    void told(const PackFact& fact);

    bool identified() const { return !serial_.empty(); }
    const std::string& serial() const { return serial_; }
    std::optional<Operation> job() const { return job_; }
    Firmware firmware() const { return firmware_; }

    // A stop now leaves the pack without firmware.
    bool transfer_under_way() const { return job_ == Operation::FirmwareUpdate && firmware_ == Firmware::Erased; }
    // The firmware values read are no longer the pack's.
    bool firmware_stale() const { return firmware_ != Firmware::Current; }
    bool without_firmware() const { return firmware_ == Firmware::Missing; }

private:
    std::string serial_;
    std::optional<Operation> job_;
    Firmware firmware_ = Firmware::Current;
    // What the firmware was before the erase announced: an erase not made
    // leaves it so.
    Firmware before_erase_ = Firmware::Current;
};

}  // namespace servicepane
