// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "frame/frame_export.h"

namespace data {

// The eight values of one identified battery.
struct BatteryRecord {
    std::int64_t unit_id = 0;            // MDB unit address
    std::string hardware_version;        // battery type, "VX7K"
    std::string firmware_version;        // "mcu_app_1234"
    std::string firmware_version_short;  // "1234"
    std::string serial_number;           // pack serial number
    std::string bms_version;             // BMS serial number
    std::string capacity;                // "200Ah"
    bool connected = false;              // a battery has been identified into the record

    friend bool operator==(const BatteryRecord&, const BatteryRecord&) = default;
};

// The battery record shared by the identification worker, which writes it,
// and the window's refresh, which reads it. Every operation takes the
// record's guard for its whole effect, so a reader sees one consistent state,
// never a mix of old and new values. The guard is never held during console
// work: callers gather the values first and pass them in one update.
class FRAME_EXPORT BatteryData {
public:
    BatteryData() = default;
    BatteryData(const BatteryData&) = delete;
    BatteryData& operator=(const BatteryData&) = delete;

    // Clears the record; afterwards connected() is false.
    void reset();

    // Stores all eight values as one step. Callers name the fields:
    // update({.unit_id = 17, .hardware_version = "VX7K", ...}).
    void update(BatteryRecord values);

    // Fills the record with a fixed demonstration battery, in place of an
    // identification when config::NO_BATTERY is set.
    void sample();

    // A consistent copy of all eight values.
    BatteryRecord snapshot() const;

    bool connected() const;

private:
    mutable std::mutex guard_;
    BatteryRecord record_;
};

}  // namespace data
