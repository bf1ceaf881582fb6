// SPDX-License-Identifier: Apache-2.0
// What a technician is told of the adapter behind a port: its chip by its USB
// vendor, and for an FTDI chip whose latency timer is above 2 ms the value
// and the remedy. Linux's sysfs comes from a folder of the test's own, with
// /dev/null taken for the adapter's port.
#include "cellgate/adapter_advice.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fake_sysfs.hpp"

namespace {

struct AdviceCase {
    const char* name;
    std::uint16_t vendor;
    const char* driver;
    std::optional<int> latency_timer_ms;
    const char* chip;
    bool advised;
};

void PrintTo(const AdviceCase& c, std::ostream* os) { *os << c.name; }

class LatencyAdvice : public testing::TestWithParam<AdviceCase> {};

TEST_P(LatencyAdvice, NamesTheChipAndAdvisesOnlyOnASlowFtdiTimer)
{
    const AdviceCase& c = GetParam();
    const cellgate_test::FakeSysfs sysfs("/dev/null", c.driver, c.latency_timer_ms);
    data::PortDetails port;
    port.name = "/dev/null";
    port.vendor_id = c.vendor;
    port.product_id = 0x6001;
    EXPECT_EQ(cellgate::chip_name(cellgate::adapter_chip(port)), c.chip);
    const std::string advice = cellgate::latency_advice(port, sysfs.root());
    if (c.advised)
        EXPECT_EQ(advice, "FTDI latency timer 16 ms: each answer may wait 16 ms; this tool asks for 1 ms when it "
                          "opens the port, and for every program: echo 1 | sudo tee " +
                              sysfs.root() + "/bus/usb-serial/devices/ttyUSB0/latency_timer");
    else
        EXPECT_EQ(advice, "");
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, LatencyAdvice,
    testing::Values(AdviceCase{"FtdiAtTheDefault", 0x0403, "ftdi_sio", 16, "FTDI", true},
                    AdviceCase{"FtdiAtTwo", 0x0403, "ftdi_sio", 2, "FTDI", false},
                    AdviceCase{"FtdiWithoutATimerFile", 0x0403, "ftdi_sio", std::nullopt, "FTDI", false},
                    AdviceCase{"Cp210x", 0x10c4, "cp210x", std::nullopt, "CP210x", false},
                    AdviceCase{"Ch340", 0x1a86, "ch341", std::nullopt, "CH340", false},
                    AdviceCase{"AnotherVendor", 0x067b, "pl2303", std::nullopt, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A port that sysfs does not put on the usb-serial bus has no timer to read,
// whatever its vendor claims.
TEST(LatencyAdvice, ReadsNoTimerForAPortOffTheUsbSerialBus)
{
    EXPECT_EQ(cellgate::ftdi_latency_timer_ms("/dev/null"), std::nullopt);
    data::PortDetails port;
    port.name = "/dev/null";
    port.vendor_id = 0x0403;
    EXPECT_EQ(cellgate::latency_advice(port), "");
}

}  // namespace
