// SPDX-License-Identifier: Apache-2.0
#include "cellgate/errors.hpp"

namespace cellgate {

Error::Error(const std::string& message) : std::runtime_error(message) {}
Error::~Error() = default;

Cancelled::Cancelled(const std::string& message) : Error(message) {}
Cancelled::~Cancelled() = default;

RecordError::RecordError(const std::string& message) : Error(message) {}
RecordError::~RecordError() = default;

}  // namespace cellgate
