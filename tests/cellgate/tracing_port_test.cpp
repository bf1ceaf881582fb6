// SPDX-License-Identifier: Apache-2.0
// The trace lines of a port: byte-string literals for scripts and vx7k
// --trace, the bytes as a serial terminal shows them for the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cellgate/tracing_port.hpp"
#include "testsupport/memory_port.hpp"

namespace {

struct TraceRow {
    cellgate::TraceStyle style;
    std::vector<std::string> lines;  // each after its time stamp
};

class TraceStyles : public testing::TestWithParam<TraceRow> {};

TEST_P(TraceStyles, ShowCommandsAndAnswers)
{
    auto line = std::make_unique<testsupport::MemoryPort>();
    line->feed("209 = 17\r\x1b[2J\\\r");
    std::vector<std::string> trace;
    cellgate::TracingPort port(std::move(line), "COM3", [&](const std::string& text) { trace.push_back(text); },
                               GetParam().style);
    port.write("R209\r");
    EXPECT_EQ(port.read_until("\r"), "209 = 17\r");
    port.read_until("\r");
    port.read_until("\r");  // nothing left: the read times out
    ASSERT_EQ(trace.size(), GetParam().lines.size());
    for (std::size_t i = 0; i < trace.size(); ++i)
        EXPECT_EQ(trace[i].substr(13), GetParam().lines[i]) << trace[i];
}

INSTANTIATE_TEST_SUITE_P(
    Tracing, TraceStyles,
    testing::Values(TraceRow{cellgate::TraceStyle::ByteLiteral,
                             {"COM3 > b'R209\\r'", "COM3 < b'209 = 17\\r'", "COM3 < b'\\x1b[2J\\\\\\r'",
                              "COM3 < b'' (read timed out)"}},
                    TraceRow{cellgate::TraceStyle::Terminal,
                             {"COM3 > R209\\r", "COM3 < 209 = 17\\r", "COM3 < \\x1b[2J\\\\\\r",
                              "COM3 < (nothing) (read timed out)"}}));

}  // namespace
