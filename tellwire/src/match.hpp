// SPDX-License-Identifier: Apache-2.0
#pragma once

// The answer patterns of the console, matched by hand at the start of a text.
// Every matcher walks the text once, left to right, without recursion and
// without backtracking, so a line of any length costs time in proportion to
// the part that matches and no stack at all. A general regex engine is no
// option here: libstdc++'s recurses once per character and overflows the
// stack on a long run of \w.
//
// Private to tellwire; header-only so that the matching benchmark measures
// exactly this code.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace tellwire::detail {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline bool is_word(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Whitespace as a byte pattern's \s sees it.
inline bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A position in a text that only moves forward.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    // Consumes `word` if the text continues with it.
    bool literal(std::string_view word)
    {
        if (text_.substr(pos_, word.size()) != word)
            return false;
        pos_ += word.size();
        return true;
    }

    // Consumes the longest run of characters for which `pred` holds; the run
    // may be empty.
    template <typename Pred>
    std::string_view run(Pred pred)
    {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && pred(text_[pos_]))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }

    // Consumes exactly `count` characters for which `pred` holds, or nothing.
    template <typename Pred>
    std::optional<std::string_view> exactly(std::size_t count, Pred pred)
    {
        if (text_.size() - pos_ < count)
            return std::nullopt;
        for (std::size_t i = 0; i < count; ++i)
            if (!pred(text_[pos_ + i]))
                return std::nullopt;
        const std::string_view out = text_.substr(pos_, count);
        pos_ += count;
        return out;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// A full stop of the patterns: any one character but a line feed.
inline bool is_any(char c) { return c != '\n'; }

// A run of decimal digits as an integer; nothing when it does not fit.
inline std::optional<std::int64_t> to_int64(std::string_view digits)
{
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    if (digits.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) {
        const int d = c - '0';
        if (value > (max - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// (prefix)(?P<out>\d+): the digits.
inline std::optional<std::string_view> match_digits_after(std::string_view text,
                                                          std::string_view prefix)
{
    Cursor at(text);
    if (!at.literal(prefix))
        return std::nullopt;
    const std::string_view digits = at.run(is_digit);
    if (digits.empty())
        return std::nullopt;
    return digits;
}

// (prefix)(?P<out>\w*): the word run, possibly empty.
inline std::optional<std::string_view> match_word_after(std::string_view text,
                                                        std::string_view prefix)
{
    Cursor at(text);
    if (!at.literal(prefix))
        return std::nullopt;
    return at.run(is_word);
}

// prefix\w.\w.\w.\w: the seven characters after the prefix.
inline std::optional<std::string_view> match_firmware_fields(std::string_view text,
                                                             std::string_view prefix)
{
    Cursor at(text);
    if (!at.literal(prefix))
        return std::nullopt;
    const std::string_view rest = text.substr(prefix.size());
    for (int field = 0; field < 4; ++field) {
        if (field > 0 && !at.exactly(1, is_any))
            return std::nullopt;
        if (!at.exactly(1, is_word))
            return std::nullopt;
    }
    return rest.substr(0, 7);
}

// (prefix) followed by `any` characters that are no line feed.
inline bool match_prefix(std::string_view text, std::string_view prefix, std::size_t any = 0)
{
    Cursor at(text);
    return at.literal(prefix) && at.exactly(any, is_any).has_value();
}

// (prefix)(?P<a>\d{a_len}),(?P<b>\d{b_len}): both digit groups.
inline std::optional<std::pair<std::string_view, std::string_view>> match_digit_pair(
    std::string_view text, std::string_view prefix, std::size_t a_len, std::size_t b_len)
{
    Cursor at(text);
    if (!at.literal(prefix))
        return std::nullopt;
    const auto a = at.exactly(a_len, is_digit);
    if (!a || !at.literal(","))
        return std::nullopt;
    const auto b = at.exactly(b_len, is_digit);
    if (!b)
        return std::nullopt;
    return std::pair{*a, *b};
}

// (\d+)\s+chars answered: the count's digits.
inline std::optional<std::string_view> match_answer_length(std::string_view line)
{
    Cursor at(line);
    const std::string_view digits = at.run(is_digit);
    if (digits.empty() || at.run(is_space).empty() || !at.literal("chars answered"))
        return std::nullopt;
    return digits;
}

}  // namespace tellwire::detail
