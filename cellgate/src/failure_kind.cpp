// SPDX-License-Identifier: Apache-2.0
#include "cellgate/failure_kind.hpp"

#include "cellgate/errors.hpp"
#include "tellwire/errors.hpp"

namespace cellgate {

FailureKind failure_kind(const std::exception& error)
{
    // The derived kinds first: a stop and a record failure are cellgate::Errors too.
    if (dynamic_cast<const Cancelled*>(&error) != nullptr)
        return FailureKind::Stopped;
    if (dynamic_cast<const RecordError*>(&error) != nullptr)
        return FailureKind::Record;
    if (dynamic_cast<const Error*>(&error) != nullptr)
        return FailureKind::Check;
    if (dynamic_cast<const tellwire::PortError*>(&error) != nullptr)
        return FailureKind::Line;
    if (dynamic_cast<const tellwire::Error*>(&error) != nullptr ||
        dynamic_cast<const tellwire::DecodingError*>(&error) != nullptr)
        return FailureKind::Console;
    return FailureKind::Other;
}

FailureKind failure_kind(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return failure_kind(caught);
    } catch (...) {
        return FailureKind::Other;
    }
}

}  // namespace cellgate
