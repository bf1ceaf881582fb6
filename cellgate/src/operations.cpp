// SPDX-License-Identifier: Apache-2.0
#include "cellgate/operations.hpp"

#include <array>
#include <stdexcept>

#include "cellgate/battery_vx_interface.hpp"

namespace cellgate {

namespace {

constexpr std::array<OperationInfo, 11> table{{
    {.operation = Operation::Identify, .name = "identify", .title = "Identification",
     .help = "read the unit id, firmware, serial numbers", .menu_entry = "&Identify", .shortcut = "Ctrl+I",
     .reads_identity = true},
    {.operation = Operation::SetAddress, .name = "set-address", .title = "Address Change",
     .help = "store a new MDB unit address; the pack restarts, and its new address is read back",
     .menu_entry = "&Change Address...", .changes_pack = true, .reads_identity = true},
    {.operation = Operation::FirmwareUpdate, .name = "flash", .title = "Firmware Update",
     .help = "whole firmware update from a page file (one page text per line)", .menu_entry = "&Update Firmware...",
     .shortcut = "Ctrl+U", .changes_pack = true, .identifies_first = true},
    {.operation = Operation::Log, .name = "log", .title = "Log Download", .help = "the 32 log records, raw bytes",
     .menu_entry = "&Download Log", .shortcut = "Ctrl+L", .identifies_first = true},
    {.operation = Operation::Lverb, .name = "lverb", .title = "Verbose Log Download",
     .help = "the verbose log line, raw bytes", .menu_entry = "&Verbose Log", .shortcut = "Ctrl+Shift+L",
     .identifies_first = true},
    {.operation = Operation::Strings, .name = "strings", .title = "String States Reading",
     .help = "the string states (default 1 to 5)", .menu_entry = "Read String &States", .shortcut = "Ctrl+T"},
    // The window checks the bootloader within an update, never alone.
    {.operation = Operation::Bootloader, .name = "bootloader", .title = "Bootloader Check",
     .help = "the bootloader version, and whether it is the expected 201"},
    {.operation = Operation::ActToFlash, .name = "act-to-flash", .title = "ACT->FLASH",
     .help = "have the pack copy its ACT values to flash", .menu_entry = "ACT->&FLASH...",
     .effect = "The pack copies its active values to its flash.", .changes_pack = true, .identifies_first = true,
     .maintenance = MaintenanceCommand{"ACT->FLASH", &BatteryVxInterface::act_to_flash}},
    {.operation = Operation::Reset, .name = "reset", .title = "RESET", .help = "restart the pack's BMS",
     .menu_entry = "&RESET...", .effect = "The BMS restarts.", .changes_pack = true, .identifies_first = true,
     .maintenance = MaintenanceCommand{"RESET", &BatteryVxInterface::bms_reset}},
    {.operation = Operation::InitSoc, .name = "init-soc", .title = "INIT SOC",
     .help = "re-initialise the state of charge", .menu_entry = "INIT S&OC...",
     .effect = "The pack re-initialises its state of charge.", .changes_pack = true, .identifies_first = true,
     .maintenance = MaintenanceCommand{"COUNTER, INIT SOC", &BatteryVxInterface::init_soc}},
    {.operation = Operation::InitCounter, .name = "init-counter", .title = "INIT COUNTER",
     .help = "re-initialise the counters", .menu_entry = "INIT COU&NTER...",
     .effect = "The pack re-initialises its counters.", .changes_pack = true, .identifies_first = true,
     .maintenance = MaintenanceCommand{"COUNTER, INIT COUNTER", &BatteryVxInterface::init_counter}},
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

}  // namespace cellgate
