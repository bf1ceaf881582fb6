// SPDX-License-Identifier: Apache-2.0
#include "frame/interface_selection.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(InterfaceSelection, ReportsAChangeOnlyWhenTheChoiceDiffers)
{
    struct Step {
        const char* text;
        bool changed;
    };
    // The record starts with no choice, so choosing a first port is a change.
    const Step steps[] = {
        {"", false}, {"/dev/ttyUSB0", true}, {"/dev/ttyUSB0", false},
        {"COM3", true}, {"", true}, {"", false},
    };
    data::InterfaceSelection selection([] { return std::vector<std::string>{"/dev/ttyUSB0", "COM3"}; });
    for (const Step& step : steps) {
        selection.update_interface(step.text);
        EXPECT_EQ(selection.interface_changed, step.changed) << "after choosing '" << step.text << "'";
        EXPECT_EQ(selection.current_interface(), step.text);
    }
}

}  // namespace

namespace {

// One port, one name: the history and the window count COM12 once however
// it was written.
TEST(PortName, WindowsGivesEachComPortOneName)
{
    const std::pair<const char*, const char*> rows[] = {
        {"COM12", "COM12"},         {"com12", "COM12"},       {"Com3", "COM3"},
        {"\\\\.\\COM12", "COM12"},  {"\\\\.\\com12", "COM12"}, {"\\\\?\\COM7", "COM7"},
        {"//./COM5", "COM5"},       {"COM", "COM"},           {"COMX", "COMX"},
        {"\\\\.\\CNCA0", "\\\\.\\CNCA0"},  // not a COM port: as given
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
    };
    for (const auto& [given, name] : rows)
        EXPECT_EQ(data::windows_port_name(given), name) << given;
}

TEST(PortName, ListsPortsByTheirNumber)
{
    std::vector<std::string> ports = {"COM12", "COM5", "COM1", "COM10", "/dev/ttyUSB10", "/dev/ttyUSB2",
                                      "/dev/ttyS0", "COM2", "/dev/ttyACM0"};
    std::sort(ports.begin(), ports.end(), data::port_comes_before);
    EXPECT_EQ(ports, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB2", "/dev/ttyUSB10", "COM1",
                                               "COM2", "COM5", "COM10", "COM12"}));
    EXPECT_FALSE(data::port_comes_before("COM5", "COM5"));
    // The same number written twice over: still one order, by the text.
    EXPECT_NE(data::port_comes_before("COM5", "COM05"), data::port_comes_before("COM05", "COM5"));
    EXPECT_TRUE(data::port_comes_before("COM9", "COM123456789012345678901234567890"));
}

}  // namespace
