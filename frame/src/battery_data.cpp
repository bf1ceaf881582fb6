// SPDX-License-Identifier: Apache-2.0
#include "frame/battery_data.hpp"

#include <utility>

namespace data {

void BatteryData::reset()
{
    std::lock_guard lock(guard_);
    record_ = BatteryRecord{};
}

void BatteryData::update(BatteryRecord values)
{
    std::lock_guard lock(guard_);
    record_ = std::move(values);
}

void BatteryData::sample()
{
    update({
        .unit_id = 17,
        .hardware_version = "VX7K",
        .firmware_version = "mcu_app_1234",
        .firmware_version_short = "1234",
        .serial_number = "VX7K0000001",
        .bms_version = "BMS0000001",
        .capacity = "200Ah",
        .connected = true,
    });
}

BatteryRecord BatteryData::snapshot() const
{
    std::lock_guard lock(guard_);
    return record_;
}

bool BatteryData::connected() const
{
    std::lock_guard lock(guard_);
    return record_.connected;
}

}  // namespace data
