// SPDX-License-Identifier: Apache-2.0
#include "outcome_title.hpp"

namespace servicepane {

namespace {

QString operation_title(Operation operation, const QString& command)
{
    switch (operation) {
    case Operation::AddressChange: return QStringLiteral("Address Change");
    case Operation::FirmwareUpdate: return QStringLiteral("Firmware Update");
    case Operation::Log: return QStringLiteral("Log Download");
    case Operation::VerboseLog: return QStringLiteral("Verbose Log Download");
    case Operation::StringStates: return QStringLiteral("String States Reading");
    case Operation::Maintenance: return command.isEmpty() ? QStringLiteral("Maintenance Command") : command;
    }
    return QStringLiteral("Operation");
}

}  // namespace

QString outcome_title(Operation operation, bool stopped, const QString& command)
{
    return operation_title(operation, command) + (stopped ? QStringLiteral(" Stopped") : QStringLiteral(" Failed"));
}

}  // namespace servicepane
