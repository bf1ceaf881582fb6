// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace cellgate {

// The pack's log is a ring of 32 records, numbered 0..31; a download reads
// them oldest first, from the one after the sector the console names.
inline constexpr int LOG_RECORDS = 32;

// The record a download reads after `record`. Only 32 wraps: a number the
// console reports above that is followed as it stands.
inline int next_log_record(int record)
{
    ++record;
    return record == LOG_RECORDS ? 0 : record;
}

}  // namespace cellgate
