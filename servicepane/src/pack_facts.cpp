// SPDX-License-Identifier: Apache-2.0
#include "pack_facts.hpp"

#include <utility>

namespace servicepane {

void PackFacts::post(const PackFact& fact)
{
    std::lock_guard lock(guard_);
    facts_.push_back(fact);
}

std::vector<PackFact> PackFacts::take()
{
    std::lock_guard lock(guard_);
    return std::exchange(facts_, {});
}

void ToldToWindow::identity_read(const data::BatteryRecord& pack)
{
    if (cellgate::Observer* record = record_())
        record->identity_read(pack);
    facts_.post({PackFact::Kind::IdentityRead});
}

void ToldToWindow::about_to_change(const cellgate::Change& change)
{
    if (cellgate::Observer* record = record_())
        record->about_to_change(change);
    if (change.kind == cellgate::Change::Kind::Erase)
        facts_.post({PackFact::Kind::EraseAnnounced});
}

void ToldToWindow::change_not_made(const cellgate::Change& change)
{
    if (cellgate::Observer* record = record_())
        record->change_not_made(change);
    if (change.kind == cellgate::Change::Kind::Erase)
        facts_.post({PackFact::Kind::EraseNotMade});
}

void ToldToWindow::pages_confirmed(std::size_t confirmed)
{
    if (cellgate::Observer* record = record_())
        record->pages_confirmed(confirmed);
}

void ToldToWindow::flash_written()
{
    if (cellgate::Observer* record = record_())
        record->flash_written();
    facts_.post({PackFact::Kind::FlashWritten});
}

void ToldToWindow::done()
{
    if (cellgate::Observer* record = record_())
        record->done();
}

}  // namespace servicepane
