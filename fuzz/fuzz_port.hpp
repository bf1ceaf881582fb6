// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

#include "tellwire/port.hpp"

namespace fuzzing {

// A console line that carries the fuzzer's bytes, read the way a real port
// reads them: up to and including the terminator, or, when it never comes,
// everything left, as once the line has fallen silent. Whatever the code
// under test writes is kept for the checks.
class FuzzPort final : public tellwire::Port {
public:
    explicit FuzzPort(std::string_view received) : unread_(received) {}

    void write(std::string_view bytes) override { written_.append(bytes); }

    std::string read_until(std::string_view terminator) override
    {
        const std::size_t at = unread_.find(terminator);
        const std::size_t end = at == std::string_view::npos ? unread_.size() : at + terminator.size();
        std::string out(unread_.substr(0, end));
        unread_.remove_prefix(end);
        return out;
    }

    void close() override {}

    std::string_view unread() const { return unread_; }
    const std::string& written() const { return written_; }
    void clear_written() { written_.clear(); }

private:
    std::string_view unread_;
    std::string written_;
};

}  // namespace fuzzing
