// SPDX-License-Identifier: Apache-2.0
#include "cellgate/progress.hpp"

namespace cellgate {

std::string_view phase_name(Phase phase)
{
    switch (phase) {
    case Phase::Identify: return "identify";
    case Phase::Address: return "address";
    case Phase::Bootloader: return "bootloader";
    case Phase::Erase: return "erase";
    case Phase::Write: return "write";
    case Phase::Reset: return "reset";
    case Phase::Log: return "log";
    case Phase::Lverb: return "lverb";
    case Phase::Strings: return "strings";
    case Phase::Maintenance: return "maintenance";
    }
    return "unknown";
}

Cancelled::Cancelled(const std::string& message) : tellwire::Error(message) {}
Cancelled::~Cancelled() = default;

void Context::report(Phase phase, std::size_t done, std::optional<std::size_t> total) const
{
    if (progress)
        progress(Progress{.phase = phase, .done = done, .total = total});
}

bool Context::cancelled() const
{
    return cancel && cancel();
}

void Context::check() const
{
    if (cancelled())
        throw Cancelled("stopped on request");
}

}  // namespace cellgate
