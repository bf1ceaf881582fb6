// SPDX-License-Identifier: Apache-2.0
// The progress line at every width a terminal may have: what it keeps,
// and in what order it gives the rest up.
#include <string>

#include <gtest/gtest.h>

#include "console.hpp"

namespace {

using vx7kcli::fitted;
using vx7kcli::ProgressLine;

const std::string PORT = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0";

ProgressLine writing()
{
    return ProgressLine{.port = PORT,
                        .phase = "write",
                        .fraction = 0.38,
                        .count = "114/300 pages",
                        .rate = "27.1 pages/s",
                        .elapsed = "0:04 elapsed",
                        .left = "0:07 left"};
}

struct Width {
    std::size_t columns;
    std::string shown;
};

void PrintTo(const Width& width, std::ostream* out)
{
    *out << width.columns << " columns";
}

class Fitted : public testing::TestWithParam<Width> {};

TEST_P(Fitted, KeepsWhatMattersMost)
{
    const std::string line = fitted(writing(), GetParam().columns);
    EXPECT_EQ(line, GetParam().shown);
    EXPECT_LE(line.size(), GetParam().columns);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, Fitted,
    testing::Values(
        Width{24, "write  38%  0:07 left"},  // below 40 columns: the figures alone
        Width{39, "write  38% [#####..........]  0:07 left"},
        Width{52, "write  38% [####.........]  114/300 pages  0:07 left"},
        Width{59, "write  38% [#######.............]  114/300 pages  0:07 left"},
        Width{63, "write  38% [###.......]  114/300 pages  27.1 pages/s  0:07 left"},
        Width{79, "...4-if00-port0 write  38% [###.......]  114/300 pages  27.1 pages/s  0:07 left"},
        Width{150, PORT + " write  38% [#######.............]  114/300 pages  27.1 pages/s  0:04 elapsed  0:07 left"},
        Width{200, PORT + " write  38% [###########...................]  114/300 pages  27.1 pages/s  0:04 "
                          "elapsed  0:07 left"}));

// An erase whose pack tells no total: its count and the time it has taken,
// from the narrowest terminal up.
TEST(Fitted, WithoutATotalShowsTheCountAndTheElapsedTime)
{
    const ProgressLine erase{.port = "COM3", .phase = "erase", .count = "16 sectors", .elapsed = "0:02 elapsed"};
    EXPECT_EQ(fitted(erase, 39), "COM3 erase  16 sectors  0:02 elapsed");
    EXPECT_EQ(fitted(erase, 31), "erase  16 sectors  0:02 elapsed");
}

// A terminal too narrow even for the figures that always show gets them
// cut, never a line that wraps.
TEST(Fitted, NeverWraps)
{
    for (std::size_t columns = 1; columns < 40; ++columns)
        EXPECT_LE(fitted(writing(), columns).size(), columns);
}

}  // namespace
