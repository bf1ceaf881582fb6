// SPDX-License-Identifier: Apache-2.0
#include "tellwire/commands.hpp"

#include <algorithm>
#include <cstdio>

#include "match.hpp"
#include "tellwire/errors.hpp"
#include "tellwire/text.hpp"
#include "tellwire/transport.hpp"

namespace tellwire {

namespace {

[[noreturn]] void no_match(std::string_view function)
{
    throw Error(std::string(function) + " - no match found");
}

std::string hex_byte(unsigned char b)
{
    char out[5];
    std::snprintf(out, sizeof out, "0x%02x", b);
    return out;
}

// The answer as ASCII text. The bytes stay as they are; only their range is
// checked, so that a byte from 0x80 up is a decoding error and never a
// no-match error.
std::string ascii(std::string answer)
{
    for (std::size_t i = 0; i < answer.size(); ++i) {
        const auto b = static_cast<unsigned char>(answer[i]);
        if (b >= 0x80)
            throw DecodingError("answer byte " + hex_byte(b) + " at position " +
                                std::to_string(i) + " is not ASCII");
    }
    return answer;
}

std::string command(std::string_view words)
{
    std::string cmd(words);
    cmd += CARRIAGE_RETURN;
    return cmd;
}

// A confirmed command: true when the answer begins with `ack` and `any` more
// characters that are no line feed, else the no-match error.
bool confirmed(Port& ser, std::string_view words, std::string_view ack, std::string_view function,
               std::size_t any = 0)
{
    if (!detail::match_prefix(ascii(_get_data(ser, command(words))), ack, any))
        no_match(function);
    return true;
}

// The three-digit form in which a parameter's answer names its address.
std::string answer_prefix(int addr)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", addr);
    return std::string(digits) + " = ";
}

std::int64_t read_integer(Port& ser, int addr, std::string_view function)
{
    const std::string text = ascii(_read(ser, addr));
    const auto digits = detail::match_digits_after(text, answer_prefix(addr));
    if (!digits)
        no_match(function);
    // A value too long for the integer type does not wrap; it is no answer
    // this tool can use.
    const auto value = detail::to_int64(*digits);
    if (!value)
        no_match(function);
    return *value;
}

std::string read_word(Port& ser, int addr, std::string_view function)
{
    const std::string text = ascii(_read(ser, addr));
    const auto word = detail::match_word_after(text, answer_prefix(addr));
    if (!word)
        no_match(function);
    return std::string(*word);
}

constexpr std::string_view FIRMWARE_PREFIX = "000 = mcu_app ";

// The seven characters \w.\w.\w.\w of the firmware answer.
std::string firmware_fields(Port& ser, std::string_view function)
{
    const std::string text = ascii(_read(ser, 0));
    const auto fields = detail::match_firmware_fields(text, FIRMWARE_PREFIX);
    if (!fields)
        no_match(function);
    std::string out(*fields);
    out.erase(std::remove(out.begin(), out.end(), '.'), out.end());
    return out;
}

// A text that must travel inside one command line: `allowed` decides each
// byte, and a refusal comes before anything is written.
template <typename Allowed>
void require_bytes(std::string_view text, Allowed allowed, std::string_view what)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (!allowed(b))
            throw EncodingError(std::string(what) + " byte " + hex_byte(b) + " at position " +
                                std::to_string(i) + " cannot go on a command line");
    }
}

}  // namespace

std::int64_t bootloader_version(Port& ser)
{
    return read_integer(ser, 5, "bootloader_version");
}

std::string get_firmware(Port& ser)
{
    std::string out = "mcu_app_" + firmware_fields(ser, "get_firmware");
    std::replace(out.begin(), out.end(), ' ', '_');
    return out;
}

std::string get_firmware_short(Port& ser)
{
    return firmware_fields(ser, "get_firmware_short");
}

std::string get_serial_number(Port& ser)
{
    return read_word(ser, 210, "get_serial_number");
}

std::string get_bms_serial_number(Port& ser)
{
    return read_word(ser, 11, "get_bms_serial_number");
}

std::int64_t read_mdb_address(Port& ser)
{
    return read_integer(ser, 209, "read_mdb_address");
}

bool write_mdb_address(Port& ser, std::int64_t unit_id)
{
    if (!detail::match_prefix(ascii(_write(ser, 209, unit_id)), "OK"))
        no_match("write_mdb_address");
    return true;
}

bool erase_flash(Port& ser)
{
    return confirmed(ser, "FLASH->ERASE", "Start to erase flash", "erase_flash");
}

std::int64_t erased_flash_sectors(Port& ser)
{
    return erase_status(ser).erased;
}

EraseStatus erase_status(Port& ser)
{
    constexpr std::string_view prefix = "Erased sectors: ";
    const std::string text = ascii(_get_data(ser, command("FLASH->ERASED_PAGE")));
    const auto digits = detail::match_digits_after(text, prefix);
    const auto value = digits ? detail::to_int64(*digits) : std::nullopt;
    if (!value)
        no_match("erased_flash_sectors");
    EraseStatus status{.erased = *value, .total = std::nullopt};
    // The total is a courtesy of some consoles; a tail that does not read as
    // one leaves the count as the only answer, as the pattern always did.
    const std::string_view rest = std::string_view(text).substr(prefix.size() + digits->size());
    if (const auto total = detail::match_digits_after(rest, " of "))
        status.total = detail::to_int64(*total);
    return status;
}

bool write_flash_page(Port& ser, std::string_view payload)
{
    require_bytes(payload, [](unsigned char b) { return b >= 0x20 && b <= 0x7e; }, "page text");
    std::string cmd = "FLASH->WRITE_PAGE ";
    cmd += payload;
    cmd += CARRIAGE_RETURN;
    const std::string text = ascii(_get_data(ser, cmd));
    const bool stored = detail::match_prefix(text, "Flash Sector Values Stored");
    const bool saved = detail::match_prefix(text, "Flash Page Values Saved");
    if (!stored && !saved)
        no_match("write_flash_sector");
    return true;
}

bool exit(Port& ser)
{
    const std::string text = ascii(_get_data(ser, command("EXIT")));
    return text.starts_with("COMMAND ERROR") || text.starts_with("REMOTE MODE is OFF");
}

bool trace_off(Port& ser)
{
    return confirmed(ser, "TRACE OFF", "TRACE MODE is OFF", "trace_off");
}

LogRecordSector request_log_record_sector(Port& ser)
{
    const std::string text = ascii(_get_data(ser, command("LOG")));
    const auto groups = detail::match_digit_pair(text, "LAST RECORD SECTOR, NUM: ", 3, 4);
    if (!groups)
        no_match("request_log_record_sector");
    // Three and four digits always fit.
    return {static_cast<int>(*detail::to_int64(groups->first)),
            static_cast<int>(*detail::to_int64(groups->second))};
}

std::string read_log(Port& ser, std::string_view record)
{
    require_bytes(record, [](unsigned char b) { return b >= 0x20 && b != 0x7f; }, "record text");
    if (!is_utf8(record))
        throw EncodingError("record text is not valid UTF-8");
    std::string cmd = "LOGREAD";
    cmd += record;
    cmd += CARRIAGE_RETURN;
    return _get_data(ser, cmd);
}

std::string lverb(Port& ser)
{
    return _get_data(ser, command("LVERB"));
}

std::string l(Port& ser)
{
    return _get_data(ser, command("L"));
}

bool act_to_flash(Port& ser)
{
    return confirmed(ser, "ACT->FLASH", "ACT values copied to FLASH", "act_to_flash");
}

bool bms_reset(Port& ser)
{
    // The pattern's "..." are three wildcards, not three full stops.
    return confirmed(ser, "RESET", "WAIT FOR SYSTEM RESTART", "bms_reset", 3);
}

bool init_soc(Port& ser)
{
    return confirmed(ser, "COUNTER, INIT SOC", "SOC INITIALIZED", "init_soc");
}

bool init_counter(Port& ser)
{
    return confirmed(ser, "COUNTER, INIT COUNTER", "COUNTERS INITIALIZED", "init_counter");
}

}  // namespace tellwire
