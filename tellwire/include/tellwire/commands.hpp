// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tellwire/port.hpp"
#include "tellwire/tellwire_export.h"

// One free function per console command. Each runs exactly one exchange on
// `ser`, blocks until it is done, and either returns what the answer carries
// or throws:
//   Error          the answer did not match ("<function> - no match found");
//   DecodingError  an answer byte from 0x80 up;
//   EncodingError  an argument text that cannot go on one command line,
//                  raised before anything is written;
//   PortError      from the port, unchanged.
namespace tellwire {

// Identity and address (console parameters 5, 0, 210, 11, 209).
TELLWIRE_EXPORT std::int64_t bootloader_version(Port& ser);
TELLWIRE_EXPORT std::string get_firmware(Port& ser);        // "mcu_app_1234"
TELLWIRE_EXPORT std::string get_firmware_short(Port& ser);  // "1234"
TELLWIRE_EXPORT std::string get_serial_number(Port& ser);
TELLWIRE_EXPORT std::string get_bms_serial_number(Port& ser);
TELLWIRE_EXPORT std::int64_t read_mdb_address(Port& ser);
TELLWIRE_EXPORT bool write_mdb_address(Port& ser, std::int64_t unit_id);

// Flash programming.
TELLWIRE_EXPORT bool erase_flash(Port& ser);
TELLWIRE_EXPORT std::int64_t erased_flash_sectors(Port& ser);
// The same FLASH->ERASED_PAGE exchange, with the total a console may add to
// its count ("Erased sectors: 12 of 64"); an answer without one has no total.
// Fails like erased_flash_sectors.
struct EraseStatus {
    std::int64_t erased = 0;
    std::optional<std::int64_t> total;
    friend bool operator==(const EraseStatus&, const EraseStatus&) = default;
};
TELLWIRE_EXPORT EraseStatus erase_status(Port& ser);
// `payload` is one page text; it must be printable ASCII.
TELLWIRE_EXPORT bool write_flash_page(Port& ser, std::string_view payload);

// Log and trace.
struct LogRecordSector {
    int record = 0;  // the last record written, 0..999
    int sector = 0;  // 0..9999
    friend bool operator==(const LogRecordSector&, const LogRecordSector&) = default;
};
// True when the console answers "COMMAND ERROR" or "REMOTE MODE is OFF";
// any other answer gives false, never an error.
TELLWIRE_EXPORT bool exit(Port& ser);
TELLWIRE_EXPORT bool trace_off(Port& ser);
TELLWIRE_EXPORT LogRecordSector request_log_record_sector(Port& ser);
// `record` is the record number as text, sent as UTF-8; a control byte (a CR
// or LF would end the command line early) or invalid UTF-8 in it is refused.
// Returns the raw line, line feed included, or what arrived before the timeout.
TELLWIRE_EXPORT std::string read_log(Port& ser, std::string_view record);
TELLWIRE_EXPORT std::string lverb(Port& ser);
TELLWIRE_EXPORT std::string l(Port& ser);

// Maintenance.
TELLWIRE_EXPORT bool act_to_flash(Port& ser);
TELLWIRE_EXPORT bool bms_reset(Port& ser);
TELLWIRE_EXPORT bool init_soc(Port& ser);
TELLWIRE_EXPORT bool init_counter(Port& ser);

}  // namespace tellwire
