// SPDX-License-Identifier: Apache-2.0
#include "tellwire/transport.hpp"

#include <atomic>
#include <iostream>
#include <vector>

#include "escape.hpp"
#include "match.hpp"

namespace tellwire {

namespace {

// Several ports on several threads may write Mismatch lines while a program
// redirects them; each exchange reads the pointer once.
std::atomic<std::ostream*> mismatch_stream{&std::cout};

std::string_view strip_trailing_cr(std::string_view bytes)
{
    while (!bytes.empty() && bytes.back() == '\r')
        bytes.remove_suffix(1);
    return bytes;
}

// The first two lines of `bytes` split at every CR; nothing more is needed.
// Returns fewer than two when there are fewer.
std::vector<std::string_view> first_two_lines(std::string_view bytes)
{
    std::vector<std::string_view> parts;
    while (parts.size() < 2) {
        const std::size_t cr = bytes.find('\r');
        parts.push_back(bytes.substr(0, cr));
        if (cr == std::string_view::npos)
            break;
        bytes.remove_prefix(cr + 1);
    }
    return parts;
}

// A decimal digit run without its leading zeros, as the number reads.
std::string_view without_leading_zeros(std::string_view digits)
{
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    return digits;
}

void report_mismatch(std::string_view line1, std::size_t actual_len, std::string_view expected)
{
    std::string line = "Mismatch: ";
    line += byte_literal(line1);
    line += ' ';
    line += std::to_string(actual_len);
    line += ' ';
    line += expected;
    line += '\n';
    std::ostream& out = *mismatch_stream.load();
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.flush();
}

std::string standard_answer(Port& ser)
{
    const std::string data = ser.read_until(READY_PROMPT);
    const auto parts = first_two_lines(strip_trailing_cr(data));
    if (parts.size() < 2)
        return {};
    const std::string_view line1 = parts[0];
    const auto count = detail::match_answer_length(parts[1]);
    if (!count)
        return {};
    // Compared as digit strings: an announced count too large for any integer
    // type simply differs from the length.
    const std::size_t actual_len = line1.size() + 1;
    const std::string_view expected = without_leading_zeros(*count);
    if (expected != std::to_string(actual_len)) {
        report_mismatch(line1, actual_len, expected);
        return {};
    }
    return std::string(line1);
}

}  // namespace

std::string _get_data(Port& ser, std::string_view cmd)
{
    ser.write(cmd);
    if (cmd.starts_with("RESET"))
        return std::string(strip_trailing_cr(ser.read_until(CARRIAGE_RETURN)));
    if (cmd.starts_with("LOGREAD") || cmd.starts_with("LVERB"))
        return ser.read_line();
    return standard_answer(ser);
}

std::string _read(Port& ser, std::int64_t addr)
{
    std::string cmd = "R" + std::to_string(addr);
    cmd += CARRIAGE_RETURN;
    return _get_data(ser, cmd);
}

std::string _write(Port& ser, std::int64_t addr, std::int64_t data)
{
    std::string cmd = "W" + std::to_string(addr) + "=" + std::to_string(data);
    cmd += CARRIAGE_RETURN;
    return _get_data(ser, cmd);
}

std::string byte_literal(std::string_view bytes)
{
    const bool has_single = bytes.find('\'') != std::string_view::npos;
    const bool has_double = bytes.find('"') != std::string_view::npos;
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out = "b";
    out += quote;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (c == quote || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b >= 0x7f) {
            detail::append_escaped(out, b);
        } else {
            out += c;
        }
    }
    out += quote;
    return out;
}

void set_mismatch_stream(std::ostream& out)
{
    mismatch_stream.store(&out);
}

}  // namespace tellwire
