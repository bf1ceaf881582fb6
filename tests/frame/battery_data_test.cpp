// SPDX-License-Identifier: Apache-2.0
#include "frame/battery_data.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

data::BatteryRecord record(std::int64_t unit_id, const std::string& tag)
{
    return {
        .unit_id = unit_id,
        .hardware_version = "VX7K",
        .firmware_version = "mcu_app_" + tag,
        .firmware_version_short = tag,
        .serial_number = "SN" + tag,
        .bms_version = "BMS" + tag,
        .capacity = "200Ah",
        .connected = true,
    };
}

TEST(BatteryData, StartsEmptyAndResetClearsEveryField)
{
    data::BatteryData battery;
    EXPECT_FALSE(battery.connected());
    EXPECT_EQ(battery.snapshot(), data::BatteryRecord{});

    battery.update(record(17, "1234"));
    EXPECT_TRUE(battery.connected());
    EXPECT_EQ(battery.snapshot(), record(17, "1234"));

    battery.reset();
    EXPECT_FALSE(battery.connected());
    EXPECT_EQ(battery.snapshot(), data::BatteryRecord{});
}

TEST(BatteryData, SampleFillsAConnectedDemonstrationPack)
{
    data::BatteryData battery;
    battery.sample();
    const data::BatteryRecord sample = battery.snapshot();
    EXPECT_TRUE(sample.connected);
    EXPECT_EQ(sample.hardware_version, "VX7K");
    EXPECT_EQ(sample.capacity, "200Ah");
    EXPECT_FALSE(sample.serial_number.empty());
}

// A reader racing a writer must only ever see one of the records the writer
// stored, never a mix of two.
TEST(BatteryData, SnapshotNeverMixesTwoUpdates)
{
    data::BatteryData battery;
    const data::BatteryRecord first = record(1, "1111");
    const data::BatteryRecord second = record(2, "2222");
    battery.update(first);

    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            battery.update(i % 2 ? first : second);
            if (i % 7 == 0)
                battery.reset();
        }
        done = true;
    });
    int mixed = 0;
    while (!done) {
        const data::BatteryRecord seen = battery.snapshot();
        if (seen != first && seen != second && seen != data::BatteryRecord{})
            ++mixed;
    }
    writer.join();
    EXPECT_EQ(mixed, 0);
}

}  // namespace
