// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "cellgate/cellgate_export.h"

// Every operation a front end runs on a pack, and what each one is: the one
// list that the service history, the window and vx7k read, so that adding an
// operation, or changing what one does to a pack, is one row here.
namespace cellgate {

class BatteryVxInterface;

enum class Operation {
    Identify,
    SetAddress,
    FirmwareUpdate,
    Log,
    Lverb,
    Strings,
    Bootloader,
    ActToFlash,
    Reset,
    InitSoc,
    InitCounter,
};

// A maintenance command: one console line that changes the pack.
struct MaintenanceCommand {
    std::string_view line;  // as the console knows it: "ACT->FLASH", "COUNTER, INIT SOC"
    bool (BatteryVxInterface::*send)();
};

struct OperationInfo {
    Operation operation;
    // As the service history stores it, and vx7k's command for it: "identify",
    // "set-address", "flash", "log", "lverb", "strings", "bootloader",
    // "act-to-flash", "reset", "init-soc", "init-counter".
    std::string_view name;
    // For people, as the window's history list and its boxes name it
    // ("Address Change", "Address Change Failed"); a maintenance command as
    // its button names it.
    std::string_view title;
    // vx7k's help line for its command.
    std::string_view help;
    // The window's menu entry, its mnemonic marked with &, and its key, both
    // empty where the window runs it from no menu entry of its own.
    std::string_view menu_entry{};
    std::string_view shortcut{};
    // A maintenance command's confirmation in the window: what the pack does.
    std::string_view effect{};
    // What it writes to the pack outlasts the operation: its record must be
    // durable before that, and its outcome after.
    bool changes_pack = false;
    // Its record must name the pack and the operation does not read the
    // identity itself: an identification goes first. An update names the
    // pack whose firmware it replaces; a download the pack that holds the
    // log; a maintenance command the pack it changes.
    bool identifies_first = false;
    // It reads the pack's identity itself before anything else, and its
    // record takes that reading over any the caller had.
    bool reads_identity = false;
    // The maintenance command it sends, for those that are one.
    std::optional<MaintenanceCommand> maintenance{};
};

// One row per operation, in the order of the enumeration.
CELLGATE_EXPORT std::span<const OperationInfo> operations();
CELLGATE_EXPORT const OperationInfo& operation_info(Operation operation);
// The operation stored or typed as `name`, or nothing for a name this
// version does not know (a newer tool's).
CELLGATE_EXPORT std::optional<Operation> operation_named(std::string_view name);

CELLGATE_EXPORT std::string_view operation_name(Operation operation);

}  // namespace cellgate
