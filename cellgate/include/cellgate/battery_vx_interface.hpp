// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <string_view>

#include "cellgate/cellgate_export.h"
#include "cellgate/last_exchange.hpp"
#include "cellgate/progress.hpp"
#include "frame/battery_data.hpp"
#include "frame/config.hpp"
#include "tellwire/commands.hpp"
#include "tellwire/port.hpp"

namespace cellgate {

// The bootloader a firmware update may be written through.
inline constexpr std::int64_t EXPECTED_BOOTLOADER = 201;

// Opens a port by name with the line settings of its session; init_serial
// unless a test hands in another.
using PortOpener =
    std::function<std::unique_ptr<tellwire::Port>(const std::string& tty, const config::LineSettings& settings)>;

// The link to one battery: the chosen port name, the open port, and the
// battery record that identification fills. Each operation runs one console
// procedure on `ser`, on the caller's thread; one thread at a time may use
// the object. Every operation fails with cellgate::Error before anything is
// sent when no port has been opened yet; any error of a step ends the
// procedure at once, unchanged, and nothing after it is sent. With a cancel
// check set, every command line is preceded by a look at it, and a stop
// request throws Cancelled instead of writing the line.
class CELLGATE_EXPORT BatteryVxInterface {
public:
    // Next page text of a firmware image, or nothing at its end. Called once
    // per page, just before the page is sent, so an image can be produced
    // lazily and is never held whole.
    using PageSource = std::function<std::optional<std::string>()>;
    // Called after each confirmed page with the number of pages sent so far.
    using PageProgress = std::function<void(std::size_t pages_sent)>;
    // Called with the index of the record just appended (0..31), or with 1
    // after the verbose log line.
    using ProgressCallback = std::function<void(int)>;
    // Called with each record's number and its bytes as read, before the
    // progress callback of that record.
    using RecordObserver = std::function<void(int record, std::string_view bytes)>;

    // `battery` must outlive the object.
    explicit BatteryVxInterface(data::BatteryData& battery, PortOpener opener = {});
    BatteryVxInterface(const BatteryVxInterface&) = delete;
    BatteryVxInterface& operator=(const BatteryVxInterface&) = delete;
    ~BatteryVxInterface();

    std::string interface;                // the port to open next
    data::BatteryData& battery;           // filled by identify_battery
    bool identifying = false;             // not used by the object itself
    std::unique_ptr<tellwire::Port> ser;  // absent until the first open_interface

    // Consulted before each command line from now on; empty: never stop.
    // Returns the check it replaces, so that a step that must not be cut
    // short can hold it off and put it back.
    CancelCheck set_cancel_check(CancelCheck check);

    // Names the port for the next open_interface; an open port stays as it is.
    void set_interface(std::string interface);

    // Opens `interface` with `settings`; only then releases the previous
    // port. A failure leaves `ser` as it was.
    void open_interface(const config::LineSettings& settings = config::line_settings());

    // EXIT (twice when the first answer is unexpected), then R209, R0, R0,
    // R210, R11; the record receives all eight values in one update, and
    // nothing when any step fails.
    void identify_battery();

    // EXIT, W209=<unit_id>, ACT->FLASH, RESET.
    //
    // After every RESET sent here (this one, the update's and the
    // maintenance command's), the pack's start-up text is read off the line
    // and dropped: the next exchange begins once the line has been quiet
    // for 50 ms after text other than line ends, or after one read timeout
    // without any. So the text never lands in a later answer.
    bool write_mdb_address(std::int64_t unit_id);

    // The state text of string 1..5 (parameters 276..280); other numbers read
    // string 1.
    std::string string_state(int string);

    // Firmware update steps, each independent of the others.
    // True exactly when the bootloader is EXPECTED_BOOTLOADER: the one place
    // a bootloader is judged. `found`, when given, gets the version the pack
    // reported, for a caller that names it; the same R5 gives both.
    bool check_bootloader(std::int64_t* found = nullptr);
    std::int64_t bootloader_version();  // R5, for a caller that must name the version it found
    bool erase_flash();       // the console has started erasing
    std::int64_t erased_flash_sectors();
    tellwire::EraseStatus erase_status();  // the count and, where the pack says it, the total
    // Every page in order, each after the previous one was confirmed, then
    // RESET. A page the console refuses ends the transfer: nothing after it
    // is sent, RESET included.
    bool send_firmware(const PageSource& fw_chunks, const PageProgress& progress = {});

    // EXIT, TRACE OFF, LOG, then the 32 records oldest first, back to back.
    std::string download_log(const ProgressCallback& progress_callback = {},
                             const RecordObserver& on_record = {});
    // EXIT, R0, LVERB.
    std::string download_lverb(const ProgressCallback& progress_callback = {});

    // Why the last read on `ser` ended short of its answer though the line
    // kept sending (tellwire::Port::cut_short); empty otherwise, and with no
    // port open.
    std::string line_note() const;

    // What the line did in the last exchange of an operation on `ser`, for
    // the message of a failure; Nothing before the first command line since
    // the last open_interface.
    const LastExchange& last_exchange() const { return last_exchange_; }

    // Maintenance, one confirmed command each: ACT->FLASH, RESET,
    // COUNTER, INIT SOC and COUNTER, INIT COUNTER.
    bool act_to_flash();
    bool bms_reset();
    bool init_soc();
    bool init_counter();

private:
    class CheckedPort;

    tellwire::Port& port();
    void let_restart_settle();

    PortOpener opener_;
    CancelCheck cancel_;
    std::unique_ptr<CheckedPort> checked_;
    LastExchange last_exchange_;
    double line_timeout_ = 0.0;  // seconds, of the port open now
};

}  // namespace cellgate
