// SPDX-License-Identifier: Apache-2.0
#include "tellwire/errors.hpp"

namespace tellwire {

// Out-of-line destructors anchor each type's vtable and type information in
// this library, so that a catch in another library recognises the type.
Error::Error(const std::string& message) : std::runtime_error(message) {}
Error::~Error() = default;

PortError::PortError(const std::string& message) : std::runtime_error(message) {}
PortError::~PortError() = default;

DecodingError::DecodingError(const std::string& message) : std::runtime_error(message) {}
DecodingError::~DecodingError() = default;

EncodingError::EncodingError(const std::string& message) : std::runtime_error(message) {}
EncodingError::~EncodingError() = default;

}  // namespace tellwire
