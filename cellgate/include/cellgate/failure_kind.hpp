// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <exception>

#include "cellgate/cellgate_export.h"

namespace cellgate {

// What ended an operation, sorted once for every front end: vx7k's exit
// status, the window's title and the history's outcome all come from it.
enum class FailureKind {
    Stopped,  // the caller asked for a stop (Cancelled)
    Record,   // the record of the run could not be kept (RecordError)
    Line,     // the serial line failed (tellwire::PortError)
    Console,  // the pack answered what it should not, or not at all (tellwire::Error, DecodingError)
    Check,    // a procedure's own check refused the work (any other cellgate::Error)
    Other,    // anything else
};

CELLGATE_EXPORT FailureKind failure_kind(const std::exception& error);
// The same for a caught error of any type; one that is no std::exception is Other.
CELLGATE_EXPORT FailureKind failure_kind(const std::exception_ptr& error);

}  // namespace cellgate
