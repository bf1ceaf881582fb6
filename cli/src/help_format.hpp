// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace vx7kcli {

// The widest line any help text may have, as a terminal's and a man page's.
inline constexpr std::size_t HELP_WIDTH = 80;

// vx7k's help: every description wrapped to HELP_WIDTH beside its name, and
// a command's help followed by the global options, which it takes as well.
class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter();

    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
    std::string make_option(const CLI::Option* option, bool is_positional) const override;
    std::string make_subcommand(const CLI::App* sub) const override;
    std::string make_description(const CLI::App* app) const override;
    std::string make_footer(const CLI::App* app) const override;
};

// `text` with its words wrapped to `width`, every line after the first
// indented by `indent` spaces.
std::string wrapped(const std::string& text, std::size_t width, std::size_t indent = 0);

}  // namespace vx7kcli
