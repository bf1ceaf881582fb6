// SPDX-License-Identifier: Apache-2.0
#include "output.hpp"

#include "frame/utf8_path.hpp"

namespace vx7kcli {

std::string port_file_tag(const std::string& port)
{
    std::string base = port;
    const std::size_t cut = base.find_last_of("/\\");
    if (cut != std::string::npos)
        base.erase(0, cut + 1);
    for (char& c : base) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.';
        if (!plain)
            c = '_';
    }
    return base.empty() ? "port" : base;
}

std::filesystem::path output_path(const Request& request, const std::string& port)
{
    const std::filesystem::path path = frame::path_from_utf8(request.output);
    if (!request.several())
        return path;
    std::filesystem::path tagged = path.parent_path() / path.stem();
    tagged += "." + port_file_tag(port);
    tagged += path.extension();
    return tagged;
}

}  // namespace vx7kcli
