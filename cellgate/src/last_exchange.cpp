// SPDX-License-Identifier: Apache-2.0
#include "cellgate/last_exchange.hpp"

#include <charconv>
#include <optional>
#include <sstream>

#include "tellwire/text.hpp"
#include "tellwire/transport.hpp"

namespace cellgate {

namespace {

// Long enough for any console answer; a line that kept talking is cut.
constexpr std::size_t SHOWN_ANSWER = 120;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The answer text of a whole standard answer whose answer-length line
// confirms it: what the pack meant to say. Nothing for any other answer,
// whose framing is then part of what went wrong and is shown too.
std::optional<std::string_view> confirmed_text(std::string_view answer)
{
    if (!answer.ends_with(tellwire::READY_PROMPT))
        return std::nullopt;
    const std::size_t end = answer.find('\r');
    const std::string_view text = answer.substr(0, end);
    std::string_view length = answer.substr(end + 1);
    std::size_t digits = 0;
    while (digits < length.size() && is_digit(length[digits]))
        ++digits;
    std::size_t count = 0;
    const auto [stop, error] = std::from_chars(length.data(), length.data() + digits, count);
    if (digits == 0 || error != std::errc{} || count != text.size() + 1)
        return std::nullopt;
    length.remove_prefix(digits);
    std::size_t spaces = 0;
    while (spaces < length.size() && is_space(length[spaces]))
        ++spaces;
    if (spaces == 0 || !length.substr(spaces).starts_with("chars answered"))
        return std::nullopt;
    return text;
}

std::string shown(const LastExchange& exchange)
{
    std::string_view words = exchange.answer;
    bool cut = exchange.answer_cut;
    if (const std::optional<std::string_view> text = confirmed_text(words); text && !cut) {
        words = *text;
    } else {
        // The line ends that close an answer tell nothing.
        while (words.ends_with('\r') || words.ends_with('\n'))
            words.remove_suffix(1);
    }
    if (words.size() > SHOWN_ANSWER) {
        words = words.substr(0, SHOWN_ANSWER);
        cut = true;
    }
    return tellwire::escape_for_display(words) + (cut ? "..." : "");
}

std::string seconds_text(double seconds)
{
    std::ostringstream text;
    text << seconds << " s";
    return text.str();
}

}  // namespace

std::string line_words(const LastExchange& exchange, std::string_view step)
{
    const std::string where = step.empty() ? tellwire::escape_for_display(exchange.command) : std::string(step);
    switch (exchange.ending) {
    case LastExchange::Ending::Nothing: return {};
    case LastExchange::Ending::Answered: return "the pack answered '" + shown(exchange) + "' to " + where;
    case LastExchange::Ending::Silent:
        return "no answer to " + where + " within " + seconds_text(exchange.timeout_seconds);
    case LastExchange::Ending::Gone: return "the line went away at " + where;
    }
    return {};
}

}  // namespace cellgate
