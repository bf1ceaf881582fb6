// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdexcept>
#include <string>

#include "cellgate/cellgate_export.h"

// The failures that are cellgate's own, apart from what the pack answered
// (tellwire::Error) and what the line did (tellwire::PortError): a caller
// that tells the pack's failures apart from the rest catches tellwire::Error
// and needs no look at these first.
namespace cellgate {

class CELLGATE_EXPORT Error : public std::runtime_error {
public:
    explicit Error(const std::string& message);
    ~Error() override;
};

// A procedure stopped because its caller asked it to. Its message says what
// state the pack was left in.
class CELLGATE_EXPORT Cancelled : public Error {
public:
    explicit Cancelled(const std::string& message);
    ~Cancelled() override;
};

// The record of an operation could not be kept: the service history's
// failures (servicebook::HistoryError) are of this kind, so that cellgate
// can sort them without knowing the history.
class CELLGATE_EXPORT RecordError : public Error {
public:
    explicit RecordError(const std::string& message);
    ~RecordError() override;
};

}  // namespace cellgate
