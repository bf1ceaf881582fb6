// SPDX-License-Identifier: Apache-2.0
// _get_data in the raw-line framing (LOGREAD, LVERB): the fuzzer's bytes are
// what the console sends, taken exchange after exchange until none are left.
// Each result is exactly the bytes up to and including the first line feed,
// carriage returns and all, or all that came before the line fell silent.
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
    static constexpr std::string_view commands[] = {"LOGREAD7\r", "LVERB\r"};
    fuzzing::FuzzPort port(std::string_view(reinterpret_cast<const char*>(data), size));
    for (std::size_t exchange = 0; !port.unread().empty(); ++exchange) {
        const std::string_view command = commands[exchange % 2];
        const std::string_view before = port.unread();
        port.clear_written();
        const std::string answer = tellwire::_get_data(port, command);
        require(port.written() == command, "the command goes out unchanged");
        const std::string_view taken = before.substr(0, before.size() - port.unread().size());
        require(answer == taken, "a raw line comes back exactly as received");
        const std::size_t lf = answer.find('\n');
        require(lf == answer.size() - 1 || (lf == std::string::npos && port.unread().empty()),
                "a raw line ends at its first line feed, or is all that came");
    }
    return 0;
}
