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

Observer::~Observer() = default;
void Observer::identity_read(const data::BatteryRecord&) {}
void Observer::about_to_change(const Change&) {}
void Observer::change_not_made(const Change&) {}
void Observer::pages_confirmed(std::size_t) {}
void Observer::flash_written() {}
void Observer::done() {}

void Context::report(Phase phase, std::size_t done, std::optional<std::size_t> total) const
{
    if (progress)
        progress(Progress{.phase = phase, .done = done, .total = total});
}

void Context::identity_read(const data::BatteryRecord& pack) const
{
    if (observer != nullptr)
        observer->identity_read(pack);
}

void Context::about_to_change(const Change& change) const
{
    if (observer != nullptr)
        observer->about_to_change(change);
}

void Context::change_not_made(const Change& change) const
{
    if (observer != nullptr)
        observer->change_not_made(change);
}

void Context::pages_confirmed(std::size_t confirmed) const
{
    if (observer != nullptr)
        observer->pages_confirmed(confirmed);
}

void Context::flash_written() const
{
    if (observer != nullptr)
        observer->flash_written();
}

void Context::done() const
{
    if (observer != nullptr)
        observer->done();
}

bool Context::cancelled() const
{
    return (cancel && cancel()) || (cancel_unattended && cancel_unattended());
}

CancelCheck Context::stop_check() const
{
    if (!cancel_unattended)
        return cancel;
    return [cancel = cancel, unattended = cancel_unattended] { return (cancel && cancel()) || unattended(); };
}

Context Context::attended_only() const
{
    Context attended = *this;
    attended.cancel_unattended = {};
    return attended;
}

void Context::check() const
{
    if (cancelled())
        throw Cancelled("stopped on request");
}

}  // namespace cellgate
