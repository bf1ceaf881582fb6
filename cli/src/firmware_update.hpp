#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "cellgate/battery_vx_interface.hpp"

// A whole firmware update of one pack from a page file, on the battery
// interface's open port and the caller's thread.
namespace vx7kcli {

struct EraseTiming {
    // How often the erased-sector count is asked for while the flash erases.
    std::chrono::milliseconds poll{500};
    // The erase counts as finished once the count has not grown for this long.
    std::chrono::milliseconds settle{2000};
    // An erase still growing after this long fails the update.
    std::chrono::milliseconds limit{120000};
};

struct FlashProgress {
    std::function<void(std::int64_t erased_sectors)> erase;
    std::function<void(std::size_t pages_sent, std::size_t pages)> write;
};

struct FlashResult {
    std::size_t pages = 0;
    std::int64_t bootloader_version = 0;
    std::int64_t erased_sectors = 0;  // 0 after a dry run
    bool written = false;
};

// The pack is checked, erased and written in that order, and every step
// waits for the one before it: the bootloader version (one other than
// cellgate::EXPECTED_BOOTLOADER refuses the update, naming the version found, before
// anything changes on the pack), then, unless `dry_run`, erase_flash and the
// erased-sector count until it settles, then send_firmware with the pages of
// `file` read one at a time, which ends with the pack's RESET.
//
// `file` must have been found by check_page_file to hold `pages` pages, at
// least one. Every failure is thrown: the battery interface's errors
// unchanged, PageFileError when the file changed since its check (no RESET is
// sent then), and std::runtime_error for a refused bootloader, an erase that
// made no progress or one that did not settle within the limit.
FlashResult update_firmware(cellgate::BatteryVxInterface& battery, const std::filesystem::path& file,
                            std::size_t pages, bool dry_run, const EraseTiming& timing = {},
                            const FlashProgress& progress = {});

}  // namespace vx7kcli
