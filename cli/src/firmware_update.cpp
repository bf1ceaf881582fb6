/*
 * Takes a pack from version check through erase to sending pages, blocking the caller's thread
 * throughout. The erase has no completion signal here: its end is inferred by polling the sector
 * count until it stops growing. Failures leave as exceptions, so a returned result means either a
 * finished dry run or a completed send.
 */
#include "firmware_update.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>

#include "page_file.hpp"

namespace vx7kcli {

namespace {

using Clock = std::chrono::steady_clock;

std::string duration_text(std::chrono::milliseconds duration)
{
    if (duration.count() % 1000 == 0)
        return std::to_string(duration.count() / 1000) + " s";
    return std::to_string(duration.count()) + " ms";
}

// Returns the count at which the erase settled.
std::int64_t erase_and_settle(cellgate::BatteryVxInterface& battery, const EraseTiming& timing,
                              const FlashProgress& progress)
{
    battery.erase_flash();
    // Polling is capped at the settle time, so a poll of 5000 ms with a settle of 2000 ms sleeps
    // 2000 ms between counts.
    const auto poll = std::min(timing.poll, timing.settle);
    const auto start = Clock::now();
    auto last_growth = start;
    // Starting below zero makes a first count of 0 register as growth, so the settle time runs
    // from the first answer.
    std::int64_t erased = -1;
    for (;;) {
        const std::int64_t now_erased = battery.erased_flash_sectors();
        const auto now = Clock::now();
        if (progress.erase)
            progress.erase(now_erased);
        if (now_erased > erased) {
            erased = now_erased;
            last_growth = now;
        } else if (now - last_growth >= timing.settle) {
            break;
        }
        // Tested after the settle check, so an erase found settled at this reading passes even
        // beyond the limit.
        if (now - start >= timing.limit)
            throw std::runtime_error(
                "flash erase still going after " + duration_text(timing.limit) + " (" +
                std::to_string(now_erased) + " sectors erased): update abandoned");
        std::this_thread::sleep_for(poll);
    }
    // Pages written over flash that was never erased would be corrupt.
    if (erased <= 0)
        throw std::runtime_error("flash erase made no progress (0 sectors erased): update abandoned");
    return erased;
}

}  // namespace

FlashResult update_firmware(cellgate::BatteryVxInterface& battery, const std::filesystem::path& file,
                            std::size_t pages, bool dry_run, const EraseTiming& timing,
                            const FlashProgress& progress)
{
    FlashResult result;
    result.pages = pages;
    // Read once: the refusal names the version found.
    const std::int64_t found = battery.bootloader_version();
    if (found != cellgate::EXPECTED_BOOTLOADER)
        throw std::runtime_error("bootloader version " + std::to_string(found) + " found, " +
                                 std::to_string(cellgate::EXPECTED_BOOTLOADER) + " expected: update refused");
    result.bootloader_version = found;
    // A dry run ends here having only asked for the version, with written still false.
    if (dry_run)
        return result;

    // Opened before the erase, so that a file gone since its check stops the
    // update while the pack still holds its old firmware.
    PageReader reader(file, pages);
    result.erased_sectors = erase_and_settle(battery, timing, progress);
    const cellgate::BatteryVxInterface::PageSource source = [&reader] { return reader.next(); };
    cellgate::BatteryVxInterface::PageProgress sent;
    if (progress.write)
        sent = [&progress, pages](std::size_t pages_sent) { progress.write(pages_sent, pages); };
    battery.send_firmware(source, sent);
    // Reached only if send_firmware returned without throwing.
    result.written = true;
    return result;
}

}  // namespace vx7kcli
