// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "frame/battery_data.hpp"

namespace testsupport {

// The pack the tests identify, record and show: what the simulated
// console's default pack answers to an identification (unit 17, firmware
// "mcu_app 1.2.3.4", serial number VX7K200A0001, BMS_0815), as the record
// holds it.
inline const data::BatteryRecord SAMPLE_PACK{
    .unit_id = 17,
    .hardware_version = "VX7K",
    .firmware_version = "mcu_app_1234",
    .firmware_version_short = "1234",
    .serial_number = "VX7K200A0001",
    .bms_version = "BMS_0815",
    .capacity = "200Ah",
    .connected = true,
};

}  // namespace testsupport
