// SPDX-License-Identifier: Apache-2.0
// vx7k run inside this process, as a program embedding the tool would run
// it: one run's --timeout is that run's, and leaves config's defaults to the
// next run.
#include <string>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "frame/config.hpp"
#include "tool.hpp"

namespace {

int run_vx7k(std::vector<std::string> words)
{
    words.insert(words.begin(), "vx7k");
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return vx7kcli::run_tool(static_cast<int>(words.size()), argv.data());
}

TEST(LineSettings, TimeoutOfOneRunLeavesTheDefaultsForTheNext)
{
    const double before = config::TIMEOUT;
    ASSERT_EQ(run_vx7k({"identify", "--simulate", "--timeout", "0.5"}), vx7kcli::EXIT_OK);
    EXPECT_EQ(config::TIMEOUT, before);
    EXPECT_EQ(config::line_settings().timeout, before);
    EXPECT_EQ(run_vx7k({"identify", "--simulate"}), vx7kcli::EXIT_OK);
    EXPECT_EQ(config::TIMEOUT, before);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
