// SPDX-License-Identifier: Apache-2.0
#include "frame/utf8_path.hpp"

#include <algorithm>

namespace frame {

std::filesystem::path path_from_utf8(std::string_view text)
{
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string utf8_of(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string native_separators(std::string text)
{
#ifdef _WIN32
    std::replace(text.begin(), text.end(), '/', '\\');
#endif
    return text;
}

}  // namespace frame
