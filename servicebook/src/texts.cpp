// SPDX-License-Identifier: Apache-2.0
#include "texts.hpp"

#include "tellwire/text.hpp"

namespace servicebook::detail {

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;  // escape_for_display writes lower case only
}

}  // namespace

std::string stored_text(std::string_view bytes)
{
    return tellwire::escape_for_display(bytes);
}

std::string text_from_store(std::string_view stored)
{
    std::string bytes;
    bytes.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const char c = stored[i];
        if (c != '\\' || i + 1 == stored.size()) {
            bytes += c;
            continue;
        }
        const char kind = stored[i + 1];
        if (kind == '\\' || kind == 't' || kind == 'n' || kind == 'r') {
            bytes += kind == '\\' ? '\\' : kind == 't' ? '\t' : kind == 'n' ? '\n' : '\r';
            ++i;
        } else if (kind == 'x' && i + 3 < stored.size() && hex_value(stored[i + 2]) >= 0 &&
                   hex_value(stored[i + 3]) >= 0) {
            bytes += static_cast<char>(hex_value(stored[i + 2]) * 16 + hex_value(stored[i + 3]));
            i += 3;
        } else {
            bytes += c;
        }
    }
    return bytes;
}

}  // namespace servicebook::detail
