// SPDX-License-Identifier: Apache-2.0
// The ports offered to choose from: the machine's, and the simulated
// consoles' links in their folder.
#include "cellgate/ports.hpp"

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

#ifdef __unix__
// Simulated consoles register their pseudo-terminals as links; a link whose
// simulator has ended must not be offered.
TEST(InterfaceSelection, ListsLiveSimulatedPortsAndSkipsStaleLinks)
{
    const fs::path folder = data::simulated_ports_folder();
    fs::create_directories(folder);
    // The process id in each name keeps two runs of this test from treading on each other's links
    // in the shared folder.
    const std::string tag = std::to_string(::getpid());
    const fs::path target = fs::temp_directory_path() / ("vx7k-port-target-" + tag);
    std::ofstream(target).put('\n');
    const fs::path live = folder / ("test-live-" + tag);
    const fs::path stale = folder / ("test-stale-" + tag);
    fs::create_symlink(target, live);
    // The target is a name that is never created, and create_symlink does not ask for it to exist,
    // so this link dangles from the start.
    fs::create_symlink(folder / ("missing-" + tag), stale);

    data::InterfaceSelection selection(cellgate::available_ports);
    // The links go before the list is looked at: the expectations below read what the selection
    // gathered when it was built.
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

    data::InterfaceSelection selection(cellgate::available_ports);
    // Reads interface_list afresh at each call, so the same check serves before and after the
    // refresh.
    const auto listed = [&] {
        const auto& ports = selection.interface_list;
        return std::find(ports.begin(), ports.end(), link.string()) != ports.end();
    };
    EXPECT_TRUE(listed());
    // Only the target goes. The link still stands in the folder during the refresh, as after a
    // simulator that ended without tidying up, and must be left out because it leads nowhere.
    fs::remove(target);
    selection.refresh();
    EXPECT_FALSE(listed());
    fs::remove(link);
}
#endif

}  // namespace
