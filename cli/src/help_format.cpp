// SPDX-License-Identifier: Apache-2.0
#include "help_format.hpp"

#include <sstream>
#include <vector>

namespace vx7kcli {

namespace {

// Where descriptions begin: wide enough for "--history-url URL".
constexpr std::size_t NAME_COLUMN = 24;

// "  NAME        description", the description wrapped beside the name, or
// below it where the name is too wide.
std::string row(const std::string& name, const std::string& description)
{
    std::string line = "  " + name;
    if (description.empty())
        return line + "\n";
    if (line.size() + 1 > NAME_COLUMN)
        line += "\n" + std::string(NAME_COLUMN, ' ');
    else
        line += std::string(NAME_COLUMN - line.size(), ' ');
    return line + wrapped(description, HELP_WIDTH - NAME_COLUMN, NAME_COLUMN) + "\n";
}

}  // namespace

std::string wrapped(const std::string& text, std::size_t width, std::size_t indent)
{
    std::string out;
    std::size_t used = 0;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (used > 0 && used + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            used = 0;
        } else if (used > 0) {
            out += ' ';
            ++used;
        }
        out += word;
        used += word.size();
    }
    return out;
}

HelpFormatter::HelpFormatter()
{
    column_width(NAME_COLUMN);
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const
{
    std::string help = CLI::Formatter::make_help(app, name, mode);
    const CLI::App* parent = app->get_parent();
    if (parent == nullptr || mode == CLI::AppFormatMode::Sub)
        return help;
    std::vector<const CLI::Option*> globals;
    for (const CLI::Option* option : parent->get_options()) {
        if (option->get_name() != "--help" && option->get_name() != "--version")
            globals.push_back(option);
    }
    // A command's help has no footer: the global options end it.
    while (help.ends_with("\n\n"))
        help.pop_back();
    return help + make_group("Global options (before or after the command)", false, globals);
}

std::string HelpFormatter::make_option(const CLI::Option* option, bool is_positional) const
{
    return row(make_option_name(option, is_positional) + make_option_opts(option), make_option_desc(option));
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const
{
    return row(sub->get_display_name(true), sub->get_description());
}

std::string HelpFormatter::make_description(const CLI::App* app) const
{
    const std::string description = app->get_description();
    return description.empty() ? std::string() : wrapped(description, HELP_WIDTH) + "\n";
}

std::string HelpFormatter::make_footer(const CLI::App* app) const
{
    // A command's help is about the command; the tool's notes are in vx7k --help.
    return app->get_parent() == nullptr ? CLI::Formatter::make_footer(app) : std::string();
}

}  // namespace vx7kcli
