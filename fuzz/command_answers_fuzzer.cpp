// SPDX-License-Identifier: Apache-2.0
// Every console command function on any answer: the first input byte picks
// the function, and for the three that take an argument the bytes up to the
// first NUL are that argument; the rest is what the console sends. A
// function may return or throw one of tellwire's errors, nothing else, and
// what it returns must be a value its answer could carry. Every answer is
// also shown through escape_for_display, which must leave no control byte
// and read back to the bytes it stands for.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "check.hpp"
#include "fuzz_port.hpp"
#include "tellwire/commands.hpp"
#include "tellwire/errors.hpp"
#include "tellwire/text.hpp"
#include "tellwire/transport.hpp"

namespace {

using fuzzing::FuzzPort;
using fuzzing::require;

bool is_word(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool all_of(std::string_view text, bool (*pred)(char))
{
    for (const char c : text)
        if (!pred(c))
            return false;
    return true;
}

bool has_high_byte(std::string_view bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

// The bytes that escape_for_display's text stands for, or nothing when it is
// no such text: only \\ \t \n \r and \xNN are escapes.
bool reads_back(std::string_view shown, std::string_view original)
{
    std::string bytes;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != '\\') {
            bytes += shown[i];
            continue;
        }
        if (++i == shown.size())
            return false;
        switch (shown[i]) {
        case '\\': bytes += '\\'; break;
        case 't': bytes += '\t'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 'x':
            if (i + 2 >= shown.size())
                return false;
            bytes += static_cast<char>(std::stoi(std::string(shown.substr(i + 1, 2)), nullptr, 16));
            i += 2;
            break;
        default: return false;
        }
    }
    return bytes == original;
}

void check_display(std::string_view bytes)
{
    const std::string shown = tellwire::escape_for_display(bytes);
    require(tellwire::is_utf8(shown), "a shown text is well-formed UTF-8");
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto b = static_cast<unsigned char>(shown[i]);
        require(b >= 0x20 && b != 0x7f, "a shown text holds no C0 control and no DEL");
        require(!(b == 0xc2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) <= 0x9f),
                "a shown text holds no C1 control");
    }
    require(reads_back(shown, bytes), "a shown text reads back to its bytes");
}

// What `read` returns, or nothing for the console's no-match error.
template <typename Read>
auto attempt(Read read) -> std::optional<decltype(read())>
{
    try {
        return read();
    } catch (const tellwire::Error&) {
        return std::nullopt;
    }
}

struct Call {
    std::string_view command;  // the line it must write; empty: it depends on the argument
    std::function<void(FuzzPort&, std::string_view argument, std::string_view line)> run;
};

void plain(FuzzPort& port, bool (*command)(tellwire::Port&))
{
    require(command(port), "a confirmed command returns true or throws");
}

std::int64_t as_integer(std::string_view argument)
{
    std::int64_t value = 0;
    std::memcpy(&value, argument.data(), std::min(argument.size(), sizeof value));
    return value;
}

const Call calls[] = {
    {"R5\r", [](FuzzPort& p, auto, auto) { require(tellwire::bootloader_version(p) >= 0, "a version is digits"); }},
    {"R0\r",
     [](FuzzPort& p, auto, std::string_view line) {
         const auto firmware = attempt([&] { return tellwire::get_firmware(p); });
         FuzzPort again(line);
         const auto fields = attempt([&] { return tellwire::get_firmware_short(again); });
         require(firmware.has_value() == fields.has_value(), "both firmware forms take the same answers");
         if (!firmware)
             return;
         std::string expected = "mcu_app_" + *fields;
         for (char& c : expected)
             c = c == ' ' ? '_' : c;
         require(*firmware == expected, "the long firmware name is the short one after mcu_app_");
     }},
    {"R0\r",
     [](FuzzPort& p, auto, auto) {
         const std::string fields = tellwire::get_firmware_short(p);
         require(fields.size() >= 4 && fields.size() <= 7, "four fields and up to three separators");
         require(fields.find('.') == std::string::npos && fields.find('\n') == std::string::npos,
                 "no full stop and no line feed among the fields");
     }},
    {"R210\r", [](FuzzPort& p, auto, auto) { require(all_of(tellwire::get_serial_number(p), is_word), "a word"); }},
    {"R11\r", [](FuzzPort& p, auto, auto) { require(all_of(tellwire::get_bms_serial_number(p), is_word), "a word"); }},
    {"R209\r", [](FuzzPort& p, auto, auto) { require(tellwire::read_mdb_address(p) >= 0, "an address is digits"); }},
    {{},
     [](FuzzPort& p, std::string_view argument, auto) {
         const std::int64_t unit_id = as_integer(argument);
         const bool ok = [&] {
             try {
                 return tellwire::write_mdb_address(p, unit_id);
             } catch (const tellwire::Error&) {
                 return true;
             }
         }();
         require(ok, "write_mdb_address returns true or throws");
         require(p.written() == "W209=" + std::to_string(unit_id) + "\r", "W209=<value> in decimal");
     }},
    {"FLASH->ERASE\r", [](FuzzPort& p, auto, auto) { plain(p, tellwire::erase_flash); }},
    {"FLASH->ERASED_PAGE\r",
     [](FuzzPort& p, auto, std::string_view line) {
         const auto erased = attempt([&] { return tellwire::erased_flash_sectors(p); });
         FuzzPort again(line);
         const auto status = attempt([&] { return tellwire::erase_status(again); });
         require(erased.has_value() == status.has_value() && (!erased || *erased == status->erased),
                 "one count, whichever function reads it");
     }},
    {"FLASH->ERASED_PAGE\r",
     [](FuzzPort& p, auto, auto) {
         const tellwire::EraseStatus status = tellwire::erase_status(p);
         require(status.erased >= 0 && (!status.total || *status.total >= 0), "counts are digits");
     }},
    {{},
     [](FuzzPort& p, std::string_view argument, auto) {
         try {
             require(tellwire::write_flash_page(p, argument), "a page write returns true or throws");
         } catch (const tellwire::EncodingError&) {
             require(p.written().empty(), "a refused page text sends nothing");
             return;
         } catch (const tellwire::Error&) {
         }
         require(p.written() == "FLASH->WRITE_PAGE " + std::string(argument) + "\r", "the page on one line");
     }},
    {"EXIT\r", [](FuzzPort& p, auto, auto) { tellwire::exit(p); }},
    {"TRACE OFF\r", [](FuzzPort& p, auto, auto) { plain(p, tellwire::trace_off); }},
    {"LOG\r",
     [](FuzzPort& p, auto, auto) {
         const tellwire::LogRecordSector last = tellwire::request_log_record_sector(p);
         require(last.record >= 0 && last.record <= 999 && last.sector >= 0 && last.sector <= 9999,
                 "three and four digits");
     }},
    {{},
     [](FuzzPort& p, std::string_view argument, std::string_view line) {
         std::string got;
         try {
             got = tellwire::read_log(p, argument);
         } catch (const tellwire::EncodingError&) {
             require(p.written().empty(), "a refused record text sends nothing");
             return;
         }
         require(p.written() == "LOGREAD" + std::string(argument) + "\r", "the record text on one line");
         require(std::string_view(line).starts_with(got), "a log line is the bytes as they came");
     }},
    {"LVERB\r",
     [](FuzzPort& p, auto, std::string_view line) {
         require(line.starts_with(tellwire::lverb(p)), "the verbose line is the bytes as they came");
     }},
    {"L\r", [](FuzzPort& p, auto, auto) { require(tellwire::l(p).find('\r') == std::string::npos, "one line"); }},
    {"ACT->FLASH\r", [](FuzzPort& p, auto, auto) { plain(p, tellwire::act_to_flash); }},
    {"RESET\r", [](FuzzPort& p, auto, auto) { plain(p, tellwire::bms_reset); }},
    {"COUNTER, INIT SOC\r", [](FuzzPort& p, auto, auto) { plain(p, tellwire::init_soc); }},
    {"COUNTER, INIT COUNTER\r", [](FuzzPort& p, auto, auto) { plain(p, tellwire::init_counter); }},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::ostringstream mismatches;
    static const bool redirected = (tellwire::set_mismatch_stream(mismatches), true);
    (void)redirected;
    mismatches.str("");

    if (size == 0)
        return 0;
    const Call& call = calls[data[0] % std::size(calls)];
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view argument;
    if (call.command.empty()) {
        const std::size_t nul = rest.find('\0');
        argument = rest.substr(0, nul);
        rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
    }
    const std::string_view line = rest;
    check_display(line);

    FuzzPort port(line);
    try {
        call.run(port, argument, line);
    } catch (const tellwire::DecodingError&) {
        require(has_high_byte(line), "a decoding error needs a byte from 0x80 up");
    } catch (const tellwire::Error&) {
        // The console's no-match error: an answer the function does not take.
    }
    if (!call.command.empty())
        require(port.written() == call.command, "the command line goes out as the console expects it");
    return 0;
}
