// SPDX-License-Identifier: Apache-2.0
#include "tellwire/text.hpp"

#include <cstddef>
#include <string>

#include "escape.hpp"

namespace tellwire {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`: 1 for
// an ASCII byte, 0 when no well-formed sequence begins there.
std::size_t utf8_sequence(std::string_view text)
{
    // Reads the first byte unchecked, so the text must not be empty; both callers loop only while
    // bytes remain.
    const auto b = static_cast<unsigned char>(text[0]);
    std::size_t len = 0;
    // These bounds apply to the second byte only. Narrowing them rejects overlong forms (E0 80
    // 80), surrogates (ED A0 80 would be U+D800) and values above U+10FFFF (F4 90 80 80).
    unsigned char lo = 0x80;
    unsigned char hi = 0xbf;
    if (b < 0x80) {
        return 1;
    } else if (b >= 0xc2 && b <= 0xdf) {
        len = 2;
    } else if (b >= 0xe0 && b <= 0xef) {
        len = 3;
        if (b == 0xe0)
            lo = 0xa0;
        else if (b == 0xed)
            hi = 0x9f;
    } else if (b >= 0xf0 && b <= 0xf4) {
        len = 4;
        if (b == 0xf0)
            lo = 0x90;
        else if (b == 0xf4)
            hi = 0x8f;
    } else {
        // Continuation bytes cannot lead, C0 and C1 could only begin overlong forms, and F5 and
        // above would exceed U+10FFFF.
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed; this check also keeps the
    // loop below within bounds.
    if (text.size() < len)
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xbf))
            return 0;
    }
    return len;
}

// True when every byte of `text` is printable ASCII, a backslash only where
// `backslash_is_plain`: most texts are so, and are copied whole.
bool plain_ascii(std::string_view text, bool backslash_is_plain)
{
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7f || (b == '\\' && !backslash_is_plain))
            return false;
    }
    return true;
}

}  // namespace

bool is_utf8(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t len = utf8_sequence(text);
        if (len == 0)
            return false;
        text.remove_prefix(len);
    }
    return true;
}

std::string escape_for_display(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    append_for_display(out, bytes);
    return out;
}

void append_for_display(std::string& out, std::string_view bytes)
{
    if (plain_ascii(bytes, false)) {
        out.append(bytes);
        return;
    }
    while (!bytes.empty()) {
        const auto b = static_cast<unsigned char>(bytes[0]);
        const std::size_t len = utf8_sequence(bytes);
        // U+0080..U+009F, the C1 controls, are C2 80..C2 9F in UTF-8.
        const bool c1_control = len == 2 && b == 0xc2 && static_cast<unsigned char>(bytes[1]) <= 0x9f;
        // Doubling keeps a literal backslash followed by n distinct from an escaped line feed.
        if (b == '\\') {
            out += "\\\\";
        } else if (len == 0 || b < 0x20 || b == 0x7f) {
            detail::append_escaped(out, b);
        } else if (c1_control) {
            detail::append_escaped(out, b);
            detail::append_escaped(out, static_cast<unsigned char>(bytes[1]));
        } else {
            out.append(bytes.substr(0, len));
        }
        // A malformed sequence gives up one byte at a time, so decoding resumes at the next byte:
        // E2 82 41 becomes \xe2\x82A.
        bytes.remove_prefix(len == 0 ? 1 : len);
    }
}

std::string display_text(std::string_view text)
{
    std::string out;
    append_display_text(out, text);
    return out;
}

void append_display_text(std::string& out, std::string_view text)
{
    if (plain_ascii(text, true)) {
        out.append(text);
        return;
    }
    // Escaping doubles backslashes, so they are removed before testing whether anything else needs
    // an escape. An é followed by a backslash is appended unchanged, but a backslash followed by a
    // line feed becomes \\\n.
    std::string bare(text);
    std::erase(bare, '\\');
    if (escape_for_display(bare) == bare)
        out.append(text);
    else
        append_for_display(out, text);
}

}  // namespace tellwire
