// SPDX-License-Identifier: Apache-2.0
#include "cellgate/operations.hpp"

#include <array>
#include <stdexcept>

namespace cellgate {

namespace {

// Rows must follow the order of the enumerators, since operation_info() uses the enumerator as the
// index. The last column ties a row to its maintenance command and is empty for the others.
constexpr std::array<OperationInfo, 11> table{{
    {Operation::Identify, "identify", "Identification", false, false, true, std::nullopt},
    {Operation::SetAddress, "set-address", "Address change", true, false, true, std::nullopt},
    {Operation::FirmwareUpdate, "flash", "Firmware update", true, true, false, std::nullopt},
    {Operation::Log, "log", "Log download", false, true, false, std::nullopt},
    {Operation::Lverb, "lverb", "Verbose log", false, true, false, std::nullopt},
    {Operation::Strings, "strings", "String states", false, false, false, std::nullopt},
    {Operation::Bootloader, "bootloader", "Bootloader check", false, false, false, std::nullopt},
    {Operation::ActToFlash, "act-to-flash", "ACT->FLASH", true, true, false, Maintenance::ActToFlash},
    {Operation::Reset, "reset", "RESET", true, true, false, Maintenance::Reset},
    {Operation::InitSoc, "init-soc", "INIT SOC", true, true, false, Maintenance::InitSoc},
    {Operation::InitCounter, "init-counter", "INIT COUNTER", true, true, false, Maintenance::InitCounter},
}};

// The table is indexed by the enumeration: a row out of place is a fault
// found by the compiler.
constexpr bool in_order()
{
    // Log, for example, stands at index 3, so its enumerator must have the value 3.
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (static_cast<std::size_t>(table[i].operation) != i)
            return false;
    }
    return true;
}
static_assert(in_order());

}  // namespace

std::span<const OperationInfo> operations()
{
    // The table has static storage, so the span stays valid for the whole run.
    return table;
}

const OperationInfo& operation_info(Operation operation)
{
    // A value beyond the last row throws std::out_of_range instead of reading past the table.
    return table.at(static_cast<std::size_t>(operation));
}

std::optional<Operation> operation_named(std::string_view name)
{
    // The match is exact, case included: "flash" finds FirmwareUpdate, "Flash" finds nothing.
    for (const OperationInfo& info : table) {
        if (info.name == name)
            return info.operation;
    }
    return std::nullopt;
}

std::string_view operation_name(Operation operation)
{
    return operation_info(operation).name;
}

Operation operation_of(Maintenance command)
{
    for (const OperationInfo& info : table) {
        // An empty column never equals a command, so rows without one are passed over: Reset skips
        // indexes 0 to 7 and matches at 8.
        if (info.maintenance == command)
            return info.operation;
    }
    throw std::logic_error("a maintenance command without an operation");
}

}  // namespace cellgate
