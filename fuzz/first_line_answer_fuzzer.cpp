// SPDX-License-Identifier: Apache-2.0
// _get_data in the first-line framing (RESET): the fuzzer's bytes are what
// the console sends, taken exchange after exchange until none are left. Each
// result is the line up to the first CR, never a CR of it, and the bytes
// after that CR stay for the next read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "fuzz_port.hpp"
#include "tellwire/transport.hpp"

using fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::FuzzPort port(std::string_view(reinterpret_cast<const char*>(data), size));
    while (!port.unread().empty()) {
        const std::string_view before = port.unread();
        port.clear_written();
        const std::string answer = tellwire::_get_data(port, "RESET\r");
        require(port.written() == "RESET\r", "the command goes out unchanged");
        const std::string_view taken = before.substr(0, before.size() - port.unread().size());
        require(answer.find('\r') == std::string::npos, "a first-line answer holds no CR");
        const bool ended = taken == answer + "\r";
        const bool timed_out = taken == answer && port.unread().empty();
        require(ended || timed_out, "a first-line answer is the line up to its first CR, or all that came");
    }
    return 0;
}
