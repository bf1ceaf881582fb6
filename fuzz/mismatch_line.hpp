// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fuzzing {

// A Mismatch line taken apart: the first answer line its byte literal stands
// for, and the two counts as written.
struct MismatchLine {
    char quote = '\'';
    std::string line1;
    std::string actual;
    std::string expected;
};

namespace detail {

inline int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;  // upper case is no part of the format
}

struct Literal {
    char quote;
    std::string bytes;
    std::string_view rest;
};

// The literal b'...' (or b"...") at the start of `text`: its quote, the
// bytes it stands for, and what follows it; nothing when it is no
// well-formed literal.
inline std::optional<Literal> decode_literal(std::string_view text)
{
    if (text.size() < 3 || text[0] != 'b' || (text[1] != '\'' && text[1] != '"'))
        return std::nullopt;
    const char quote = text[1];
    std::string bytes;
    for (std::size_t i = 2; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == static_cast<unsigned char>(quote))
            return Literal{quote, bytes, text.substr(i + 1)};
        if (c < 0x20 || c >= 0x7f)
            return std::nullopt;  // every such byte must be escaped
        if (c != '\\') {
            bytes += static_cast<char>(c);
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\': bytes += '\\'; break;
        case '\'': bytes += '\''; break;
        case '"': bytes += '"'; break;
        case 't': bytes += '\t'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 'x': {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int hi = hex_digit(text[i + 1]);
            const int lo = hex_digit(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            bytes += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace detail

// "Mismatch: <literal> <actual> <expected>\n" and nothing more, or nothing.
inline std::optional<MismatchLine> parse_mismatch_line(std::string_view text)
{
    constexpr std::string_view head = "Mismatch: ";
    if (!text.starts_with(head) || !text.ends_with('\n'))
        return std::nullopt;
    text.remove_prefix(head.size());
    text.remove_suffix(1);
    const auto literal = detail::decode_literal(text);
    if (!literal)
        return std::nullopt;
    std::string_view rest = literal->rest;
    if (!rest.starts_with(' '))
        return std::nullopt;
    rest.remove_prefix(1);
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    return MismatchLine{literal->quote, literal->bytes, std::string(rest.substr(0, space)), std::string(rest.substr(space + 1))};
}

}  // namespace fuzzing
