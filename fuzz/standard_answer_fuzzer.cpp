// SPDX-License-Identifier: Apache-2.0
// _get_data in the standard framing: the fuzzer's bytes are what the console
// sends, taken exchange after exchange until none are left, since whatever
// follows one ready prompt begins the next answer. Each result is held
// against the answer's own text: the first line when the answer-length line
// confirms it, else nothing, and a Mismatch line exactly when the count
// disagrees, one that reads back to the line it stands for.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "check.hpp"
#include "fuzz_port.hpp"
#include "mismatch_line.hpp"
#include "tellwire/transport.hpp"

namespace {

using fuzzing::require;

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The digits of an answer-length line "(\d+)\s+chars answered...", or nothing.
std::optional<std::string_view> announced_count(std::string_view line)
{
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
        ++digits;
    std::size_t gap = digits;
    while (gap < line.size() && is_space(line[gap]))
        ++gap;
    if (digits == 0 || gap == digits || !line.substr(gap).starts_with("chars answered"))
        return std::nullopt;
    return line.substr(0, digits);
}

std::string_view without_leading_zeros(std::string_view digits)
{
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    return digits;
}

void check_exchange(std::string_view taken, const std::string& answer, const std::string& mismatches)
{
    require(answer.find('\r') == std::string::npos, "a standard answer holds no CR");
    const std::size_t prompt = taken.find(tellwire::READY_PROMPT);
    require(prompt == std::string_view::npos || prompt + tellwire::READY_PROMPT.size() == taken.size(),
            "a read stops at the first ready prompt");

    std::string_view body = taken;
    while (body.ends_with('\r'))
        body.remove_suffix(1);
    const std::size_t cr = body.find('\r');
    if (cr == std::string_view::npos) {
        require(answer.empty() && mismatches.empty(), "a one-line answer gives nothing and says nothing");
        return;
    }
    const std::string_view line1 = body.substr(0, cr);
    std::string_view line2 = body.substr(cr + 1);
    line2 = line2.substr(0, line2.find('\r'));
    const auto count = announced_count(line2);
    if (!count) {
        require(answer.empty() && mismatches.empty(), "an answer without a length line gives nothing and says nothing");
        return;
    }
    const std::string actual = std::to_string(line1.size() + 1);
    if (without_leading_zeros(*count) == actual) {
        require(answer == line1, "a confirmed answer gives its first line");
        require(mismatches.empty(), "a confirmed answer says nothing");
        return;
    }
    require(answer.empty(), "a contradicted answer gives nothing");
    const auto mismatch = fuzzing::parse_mismatch_line(mismatches);
    require(mismatch.has_value(), "a contradicted answer writes one well-formed Mismatch line");
    require(mismatch->line1 == line1, "the Mismatch line's literal reads back to the first line");
    const bool single = line1.find('\'') != std::string_view::npos;
    const bool dbl = line1.find('"') != std::string_view::npos;
    require(mismatch->quote == (single && !dbl ? '"' : '\''), "the literal's quotes are chosen by its content");
    require(mismatch->actual == actual, "the Mismatch line gives the line's length plus one");
    require(mismatch->expected == without_leading_zeros(*count), "the Mismatch line gives the announced count");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::ostringstream mismatches;
    static const bool redirected = (tellwire::set_mismatch_stream(mismatches), true);
    (void)redirected;

    fuzzing::FuzzPort port(std::string_view(reinterpret_cast<const char*>(data), size));
    while (!port.unread().empty()) {
        const std::string_view before = port.unread();
        mismatches.str("");
        port.clear_written();
        const std::string answer = tellwire::_get_data(port, "R209\r");
        require(port.written() == "R209\r", "the command goes out unchanged");
        const std::string_view taken = before.substr(0, before.size() - port.unread().size());
        require(!taken.empty(), "an exchange on a line with bytes takes some");
        check_exchange(taken, answer, mismatches.str());
    }
    return 0;
}
