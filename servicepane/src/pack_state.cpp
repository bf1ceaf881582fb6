// SPDX-License-Identifier: Apache-2.0
#include "servicepane/pack_state.hpp"

namespace servicepane {

bool PackState::identified_as(const std::string& serial)
{
    if (serial == serial_)
        return false;
    serial_ = serial;
    firmware_ = Firmware::Current;
    return true;
}

void PackState::job_began(Operation operation)
{
    job_ = operation;
}

void PackState::job_ended()
{
    job_.reset();
    // Cut off after its erase and before its last page, by a failure or a stop.
    if (firmware_ == Firmware::Erased)
        firmware_ = Firmware::Missing;
}

void PackState::told(const PackFact& fact)
{
    switch (fact.kind) {
    case PackFact::Kind::IdentityRead:
    case PackFact::Kind::FlashWritten: firmware_ = Firmware::Current; break;
    case PackFact::Kind::EraseAnnounced:
        before_erase_ = firmware_;
        firmware_ = Firmware::Erased;
        break;
    case PackFact::Kind::EraseNotMade: firmware_ = before_erase_; break;
    }
}

}  // namespace servicepane
