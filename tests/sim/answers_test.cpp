// SPDX-License-Identifier: Apache-2.0
// Simulator::answers, which the command-parser fuzzer drives, against the
// console it stands for: the same lines, with the same options and faults,
// get the same bytes back as on the pseudo-terminal, and a silenced line gets
// none.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raw_client.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

TEST(Answers, AreTheBytesTheConsoleSendsOnItsLine)
{
    vx7ksim::Options options;
    options.register_port = false;
    options.erase_time = std::chrono::milliseconds(0);
    options.report_erase_total = true;
    options.silent = {{"R0", 1}};
    options.wrong_length = {{"R5", -1}};
    options.cut_records = {3};
    const std::vector<std::string> lines = {
        "R209", "\nR5", "W209=12", "ACT->FLASH", "RESET", "R209", "R0", "R0", "FLASH->ERASE",
        "FLASH->ERASED_PAGE", "FLASH->WRITE_PAGE :10", "LOGREAD3", "LOGREAD4", "LVERB", "EXIT", "EXIT", "BOGUS",
    };

    const std::vector<std::optional<std::string>> answers = vx7ksim::Simulator::answers(options, lines);
    ASSERT_EQ(answers.size(), lines.size());
    EXPECT_EQ(answers[0], "209 = 17\r9 chars answered\rReady.\r");
    EXPECT_EQ(answers[6], std::nullopt) << "the first R0 is silenced";

    vx7ksim::Simulator sim(options);
    simtest::RawClient client(sim.port_path());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        client.write(lines[i] + "\r");
        if (answers[i]) {
            EXPECT_EQ(client.read_until(*answers[i]), *answers[i]);
        }
    }
    EXPECT_EQ(client.read_until("\r", std::chrono::milliseconds(100)), "") << "nothing more came";
}

}  // namespace
