// SPDX-License-Identifier: Apache-2.0
// vx7k's commands against the operations table, from both sides: every row
// is a command that the parser takes, its help shows and 'vx7k help' knows;
// and every command that the help lists is a row or one of the tool's own.
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cellgate/operations.hpp"
#include "request.hpp"

namespace {

struct Parsed {
    std::variant<vx7kcli::Request, int> result;
    std::string out;
};

Parsed parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "vx7k");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    std::ostringstream out;
    std::streambuf* const kept = std::cout.rdbuf(out.rdbuf());
    Parsed parsed{vx7kcli::parse_arguments(static_cast<int>(argv.size()), argv.data()), {}};
    std::cout.rdbuf(kept);
    parsed.out = out.str();
    return parsed;
}

// The help's words, however its lines are wrapped.
std::string words(const std::string& text)
{
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

// What each command needs besides its name to be a whole command line.
std::vector<std::string> arguments_of(cellgate::Operation operation)
{
    switch (operation) {
    case cellgate::Operation::SetAddress: return {"7"};
    case cellgate::Operation::FirmwareUpdate: return {"pages.txt"};
    default: return {};
    }
}

TEST(OperationTable, EveryRowIsACommandOfTheParserAndItsHelp)
{
    const Parsed tool = parse({"--help"});
    for (const cellgate::OperationInfo& row : cellgate::operations()) {
        const std::string name(row.name);
        SCOPED_TRACE(name);
        EXPECT_NE(words(tool.out).find(" " + name + " " + std::string(row.help)), std::string::npos) << tool.out;

        const Parsed own = parse({"help", name});
        EXPECT_EQ(std::get<int>(own.result), 0);
        EXPECT_EQ(words(own.out).rfind(std::string(row.help) + " Usage: vx7k " + name, 0), 0u) << own.out;

        std::vector<std::string> line{"--simulate", "--no-history", name};
        for (const std::string& argument : arguments_of(row.operation))
            line.push_back(argument);
        const Parsed run = parse(line);
        ASSERT_TRUE(std::holds_alternative<vx7kcli::Request>(run.result)) << run.out;
        const vx7kcli::Request& request = std::get<vx7kcli::Request>(run.result);
        EXPECT_EQ(request.command, vx7kcli::Command{row.operation});
        EXPECT_EQ(request.name, name);
    }
}

TEST(OperationTable, EveryCommandOfTheHelpIsARowOrOneOfTheToolsOwn)
{
    const std::string help = parse({"--help"}).out;
    const std::string listed = help.substr(help.find("\nSubcommands:\n"));
    const std::regex command("\n  ([a-z][a-z-]*) ");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(listed.begin(), listed.end(), command); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    EXPECT_EQ(names.size(), cellgate::operations().size() + 3) << help;  // ports, history, help
    for (const std::string& name : names) {
        if (name == "ports" || name == "history" || name == "help")
            continue;
        EXPECT_TRUE(cellgate::operation_named(name)) << name << " is a command of no operation";
    }
}

}  // namespace
