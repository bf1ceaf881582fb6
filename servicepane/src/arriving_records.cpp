// SPDX-License-Identifier: Apache-2.0
#include "arriving_records.hpp"

#include <utility>

namespace servicepane {

void ArrivingRecords::clear()
{
    std::lock_guard lock(guard_);
    records_.clear();
}

void ArrivingRecords::post(std::string_view bytes)
{
    std::lock_guard lock(guard_);
    records_.emplace_back(bytes);
}

std::vector<std::string> ArrivingRecords::take()
{
    std::lock_guard lock(guard_);
    return std::exchange(records_, {});
}

}  // namespace servicepane
