// SPDX-License-Identifier: Apache-2.0
// A pack without firmware, recovered by the real update procedure through the
// serial port on the simulated console's pseudo-terminal: identification
// fails while only the bootloader answers, and the update's closing
// identification finds the pack as a pack that never lost its firmware.
#include <chrono>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cellgate/battery_vx_interface.hpp"
#include "cellgate/page_image.hpp"
#include "cellgate/procedures.hpp"
#include "frame/config.hpp"
#include "line_settings.hpp"
#include "tellwire/errors.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using namespace std::chrono_literals;

vx7ksim::Options unlisted(vx7ksim::Options options)
{
    options.register_port = false;
    return options;
}

// The simulated pack and the battery interface on its open port.
struct Pack {
    explicit Pack(vx7ksim::Options options) : sim(unlisted(std::move(options)))
    {
        bms.set_interface(sim.port_path());
        bms.open_interface();
    }

    vx7ksim::Simulator sim;  // outlives the port
    data::BatteryData battery;
    cellgate::BatteryVxInterface bms{battery};
};

cellgate::PageImage three_pages()
{
    std::istringstream in("AB\nCD\nEF\n");
    return cellgate::PageImage::read(in, "pages.txt");
}

cellgate::EraseTiming quick_erase()
{
    cellgate::EraseTiming timing;
    timing.poll = 20ms;
    return timing;
}

vx7ksim::Options quick_pack()
{
    vx7ksim::Options options;
    options.erase_time = 50ms;
    options.report_erase_total = true;
    return options;
}

struct RecoveryCase {
    const char* name;
    vx7ksim::NoFirmware start;
    int image_pages;
    // How the pack comes to be without firmware, from its start.
    std::function<void(Pack&)> lose;
};

void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

class Recovery : public testing::TestWithParam<RecoveryCase> {};

TEST_P(Recovery, TheUpdateGivesThePackItsIdentityBack)
{
    cellgate_test::LineSettings restore;
    // A silent bootloader costs a read timeout for every read it ignores.
    config::TIMEOUT = 0.2;
    const data::BatteryRecord as_it_was = [] {
        Pack fresh(quick_pack());
        return cellgate::identify(fresh.bms);
    }();

    vx7ksim::Options options = quick_pack();
    options.no_firmware = GetParam().start;
    options.image_pages = GetParam().image_pages;
    Pack pack(options);
    if (GetParam().lose)
        GetParam().lose(pack);
    ASSERT_FALSE(pack.sim.has_firmware());
    EXPECT_THROW(cellgate::identify(pack.bms), tellwire::Error);

    const cellgate::UpdateResult result = cellgate::update_firmware(pack.bms, three_pages(), false, quick_erase());
    EXPECT_TRUE(result.written);
    EXPECT_EQ(result.bootloader_version, 201);
    EXPECT_EQ(cellgate::identify_after_update(pack.bms).pack, as_it_was);
    EXPECT_TRUE(pack.sim.has_firmware());
    EXPECT_EQ(pack.sim.pages(), (std::vector<std::string>{"AB", "CD", "EF"}));
}

INSTANTIATE_TEST_SUITE_P(
    Packs, Recovery,
    testing::Values(RecoveryCase{"StartedWithout", vx7ksim::NoFirmware::CommandError, 0, {}},
                    RecoveryCase{"StartedWithoutSilent", vx7ksim::NoFirmware::Silent, 0, {}},
                    // A stop between two pages, and a RESET straight after it,
                    // which only a pack that knows its image's size tells
                    // from the update's own.
                    RecoveryCase{"UpdateStoppedAfterItsErase", vx7ksim::NoFirmware::Off, 3,
                                 [](Pack& pack) {
                                     cellgate::identify(pack.bms);
                                     pack.bms.set_cancel_check([&pack] { return pack.sim.pages().size() >= 2; });
                                     EXPECT_THROW(
                                         cellgate::update_firmware(pack.bms, three_pages(), false, quick_erase()),
                                         cellgate::Cancelled);
                                     pack.bms.set_cancel_check({});
                                     pack.bms.bms_reset();
                                 }}),
    [](const testing::TestParamInfo<RecoveryCase>& info) { return std::string(info.param.name); });

}  // namespace
