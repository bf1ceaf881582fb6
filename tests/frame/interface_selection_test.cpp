// SPDX-License-Identifier: Apache-2.0
#include "frame/interface_selection.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#ifdef __unix__
#include <unistd.h>
#endif

namespace fs = std::filesystem;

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
    data::InterfaceSelection selection;
    for (const Step& step : steps) {
        selection.update_interface(step.text);
        EXPECT_EQ(selection.interface_changed, step.changed) << "after choosing '" << step.text << "'";
        EXPECT_EQ(selection.current_interface(), step.text);
    }
}

#ifdef __unix__
// Simulated consoles register their pseudo-terminals as links; a link whose
// simulator has ended must not be offered.
TEST(InterfaceSelection, ListsLiveSimulatedPortsAndSkipsStaleLinks)
{
    const fs::path folder = data::simulated_ports_folder();
    fs::create_directories(folder);
    const std::string tag = std::to_string(::getpid());
    const fs::path target = fs::temp_directory_path() / ("vx7k-port-target-" + tag);
    std::ofstream(target).put('\n');
    const fs::path live = folder / ("test-live-" + tag);
    const fs::path stale = folder / ("test-stale-" + tag);
    fs::create_symlink(target, live);
    fs::create_symlink(folder / ("missing-" + tag), stale);

    data::InterfaceSelection selection;
    fs::remove(live);
    fs::remove(stale);
    fs::remove(target);

    const auto& ports = selection.interface_list;
    EXPECT_NE(std::find(ports.begin(), ports.end(), live.string()), ports.end());
    EXPECT_EQ(std::find(ports.begin(), ports.end(), stale.string()), ports.end());
}

TEST(InterfaceSelection, RefreshDropsAPortThatWentAway)
{
    const fs::path folder = data::simulated_ports_folder();
    fs::create_directories(folder);
    const std::string tag = std::to_string(::getpid());
    const fs::path target = fs::temp_directory_path() / ("vx7k-port-gone-" + tag);
    std::ofstream(target).put('\n');
    const fs::path link = folder / ("test-gone-" + tag);
    fs::create_symlink(target, link);

    data::InterfaceSelection selection;
    const auto listed = [&] {
        const auto& ports = selection.interface_list;
        return std::find(ports.begin(), ports.end(), link.string()) != ports.end();
    };
    EXPECT_TRUE(listed());
    fs::remove(target);
    selection.refresh();
    EXPECT_FALSE(listed());
    fs::remove(link);
}
#endif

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
