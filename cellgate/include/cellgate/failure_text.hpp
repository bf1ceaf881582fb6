// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "cellgate/battery_vx_interface.hpp"
#include "cellgate/cellgate_export.h"

namespace cellgate {

// The message of `error`, which ended an operation on `battery`, with what
// happened on the line added after the function's own words, which stay as
// they were (line_words, with `step` as there):
//   "write_flash_sector - no match found: the pack answered 'Flash Page
//    Write Error' to page 150 of 300"
//   "read_mdb_address - no match found: no answer to R209 within 1 s"
//   "/dev/ttyUSB0: device disconnected: the line went away at R209"
// The console's no-match and decoding failures take what the pack answered
// or its silence, and the line's reason in brackets where the read was cut
// short on a line that kept sending; a failing line takes where it went
// away. Every other failure (a stop, the tool's own checks, the history's)
// says what happened itself and is told unchanged.
CELLGATE_EXPORT std::string failure_message(const std::exception_ptr& error, const BatteryVxInterface& battery,
                                            std::string_view step = {});

}  // namespace cellgate
