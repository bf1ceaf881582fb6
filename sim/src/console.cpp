// SPDX-License-Identifier: Apache-2.0
#include "console.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

namespace vx7ksim {

namespace {

constexpr std::string_view command_error = "COMMAND ERROR";
constexpr std::string_view write_page_prefix = "FLASH->WRITE_PAGE ";

std::optional<long long> parse_int(std::string_view text)
{
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end)
        return std::nullopt;
    return value;
}

bool is_page_write(std::string_view cmd)
{
    return cmd.starts_with(write_page_prefix);
}

// What a pack without firmware still answers: enough to read the
// bootloader's version and write a new image.
bool bootloader_knows(std::string_view cmd)
{
    return cmd == "RESET" || cmd == "FLASH->ERASE" || cmd == "FLASH->ERASED_PAGE" || is_page_write(cmd) ||
           (cmd.starts_with("R") && parse_int(cmd.substr(1)) == 5);
}

// The ring holds 32 records; the one after `last` is the oldest. Each record
// carries its number and its age, so a reader can tell both the slot and the
// order from the text.
std::array<std::string, LOG_RECORDS> make_log(int last_record)
{
    const int last = static_cast<int>(((last_record % 32) + 32) % 32);
    std::array<std::string, LOG_RECORDS> records;
    for (int n = 0; n < 32; ++n) {
        const int age = ((n - last - 1) % 32 + 32) % 32;  // 0 oldest, 31 newest
        char line[128];
        std::snprintf(line, sizeof line,
                      "REC%02d 2026-12-01T08:%02d:00 U=%d.%02dV I=-%d.%dA SOC=%d%% T=%dC\r\n", n, age,
                      52 + age % 3, (age * 37) % 100, 1 + age % 9, age % 10, 55 + age, 20 + age % 7);
        records[static_cast<std::size_t>(n)] = line;
    }
    return records;
}

std::string make_lverb(const Identity& identity)
{
    std::string line = "LVERB " + identity.firmware + " SN=" + identity.serial_number +
                       " BMS=" + identity.bms_serial + " MDB=" + std::to_string(identity.unit_id) +
                       " U=53.12V I=-4.1A SOC=87% SOH=98% T=24C CYCLES=0412";
    for (int cell = 1; cell <= 16; ++cell) {
        char part[32];
        std::snprintf(part, sizeof part, " C%02d=3.%03dV", cell, 310 + (cell * 7) % 40);
        line += part;
    }
    for (int string = 0; string < 5; ++string)
        line += " S" + std::to_string(string + 1) + "=" + identity.strings[static_cast<std::size_t>(string)];
    line += "\r\n";
    return line;
}

}  // namespace

Console::Console(const Options& options)
    : options_(options),
      records_(make_log(options.last_record)),
      lverb_(make_lverb(options.identity)),
      active_unit_id_(options.identity.unit_id),
      stored_unit_id_(options.identity.unit_id),
      firmware_(options.no_firmware == NoFirmware::Off)
{
}

Reply Console::answer(std::string_view line, Clock::time_point now, FaultKind fault)
{
    follow_image(line, fault == FaultKind::None || fault == FaultKind::WrongLength);
    switch (fault) {
    case FaultKind::Silent:
        return {Reply::Kind::Silent, {}};
    case FaultKind::Restart:
        restart();
        return {Reply::Kind::Restart, std::string(STARTUP_LINE)};
    case FaultKind::Unterminated:
        return {Reply::Kind::Answer, std::string(options_.unterminated_size, 'x')};
    case FaultKind::None:
    case FaultKind::WrongLength:
        break;
    }
    if (!firmware_ && !bootloader_knows(line))
        return refuse(fault == FaultKind::WrongLength);
    Said said = carry_out(line, now);
    switch (said.framing) {
    case Framing::Raw:
        return {Reply::Kind::Answer, std::move(said.text)};
    case Framing::Reset:
        return {Reply::Kind::Reset, "WAIT FOR SYSTEM RESTART..." + std::string(line_end()) + std::string(STARTUP_LINE)};
    case Framing::Standard:
        break;
    }
    return {Reply::Kind::Answer, standard(said.text, fault == FaultKind::WrongLength)};
}

Reply Console::refuse(bool wrong_length) const
{
    if (options_.no_firmware == NoFirmware::Silent)
        return {Reply::Kind::Silent, {}};
    return {Reply::Kind::Answer, standard(command_error, wrong_length)};
}

// Between the first page and the RESET that closes the image, only page
// writes may come: anything else, or a line the console missed, leaves the
// image unfinished.
void Console::follow_image(std::string_view line, bool heard)
{
    if (image_pages_ && *image_pages_ > 0 && !(heard && (is_page_write(line) || line == "RESET")))
        image_pages_.reset();
}

void Console::reset()
{
    remote_mode_ = true;
    active_unit_id_ = stored_unit_id_;
    const int whole = options_.image_pages;
    if (image_pages_ && *image_pages_ > 0 && (whole == 0 || *image_pages_ == whole))
        firmware_ = true;
    image_pages_.reset();
}

void Console::restart()
{
    remote_mode_ = true;
    erase_started_.reset();
    active_unit_id_ = stored_unit_id_;
}

std::string Console::standard(std::string_view text, bool wrong_length) const
{
    const std::size_t announced = text.size() + (wrong_length ? 2 : 1);
    std::string answer(text);
    answer += line_end();
    answer += std::to_string(announced) + " chars answered";
    answer += line_end();
    answer += "Ready.";
    answer += line_end();
    return answer;
}

bool Console::is_cut(long long record) const
{
    const auto& cut = options_.cut_records;
    return std::find(cut.begin(), cut.end(), record) != cut.end();
}

Console::Said Console::carry_out(std::string_view cmd, Clock::time_point now)
{
    if (cmd == "RESET") {
        reset();
        return {"", Framing::Reset};
    }
    if (cmd.starts_with("LOGREAD")) {
        const auto n = parse_int(cmd.substr(7));
        if (!n || *n < 0 || *n >= static_cast<long long>(LOG_RECORDS))
            return {std::string(command_error) + "\r\n", Framing::Raw};
        const std::string& record = records_[static_cast<std::size_t>(*n)];
        // Half a record never reaches its line feed.
        return {is_cut(*n) ? record.substr(0, record.size() / 2) : record, Framing::Raw};
    }
    if (cmd == "LVERB")
        return {lverb_, Framing::Raw};
    if (cmd == "EXIT") {
        if (!remote_mode_)
            return {std::string(command_error)};
        remote_mode_ = false;
        return {"REMOTE MODE is OFF"};
    }
    if (cmd.starts_with("R") && cmd.size() > 1)
        return read_parameter(cmd);
    if (cmd.starts_with("W209=")) {
        const auto value = parse_int(cmd.substr(5));
        if (!value || *value < 0 || *value > 0x7fffffff)
            return {std::string(command_error)};
        active_unit_id_ = static_cast<int>(*value);
        return {"OK"};
    }
    if (cmd == "ACT->FLASH") {
        stored_unit_id_ = active_unit_id_;
        return {"ACT values copied to FLASH"};
    }
    if (cmd == "TRACE OFF")
        return {"TRACE MODE is OFF"};
    if (cmd == "LOG") {
        char text[64];
        // Eight records fill a sector of the console's log area.
        std::snprintf(text, sizeof text, "LAST RECORD SECTOR, NUM: %03d,%04d", options_.last_record,
                      options_.last_record / 8);
        return {text};
    }
    if (cmd == "L")
        return {"LOG RECORDS: 32, LAST: " + std::to_string(options_.last_record)};
    if (cmd == "COUNTER, INIT SOC")
        return {"SOC INITIALIZED"};
    if (cmd == "COUNTER, INIT COUNTER")
        return {"COUNTERS INITIALIZED"};
    if (cmd.starts_with("FLASH->"))
        return carry_out_flash(cmd, now);
    return {std::string(command_error)};
}

Console::Said Console::carry_out_flash(std::string_view cmd, Clock::time_point now)
{
    if (cmd == "FLASH->ERASE") {
        erase_started_ = now;
        pages_since_erase_ = 0;
        erase_polls_ = 0;
        pages_.clear();
        firmware_ = firmware_ && options_.two_banks;
        image_pages_ = 0;
        return {"Start to erase flash"};
    }
    if (cmd == "FLASH->ERASED_PAGE")
        return {erase_status(now)};
    if (is_page_write(cmd)) {
        const int index = pages_since_erase_++;
        // A scripted erase is under way until its last count was told.
        const bool erasing = erase_started_ && erase_polls_ < options_.erase_counts.size();
        if (index == options_.refuse_page || erasing) {
            image_pages_.reset();
            return {"Flash Page Write Error"};
        }
        pages_.emplace_back(cmd.substr(write_page_prefix.size()));
        if (image_pages_)
            ++*image_pages_;
        return {"Flash Page Values Saved"};
    }
    return {std::string(command_error)};
}

Console::Said Console::read_parameter(std::string_view cmd) const
{
    const auto address = parse_int(cmd.substr(1));
    if (!address)
        return {std::string(command_error)};
    const Identity& id = options_.identity;
    char head[32];
    std::snprintf(head, sizeof head, "%03lld = ", *address);
    switch (*address) {
    case 0: return {head + id.firmware};
    case 5: return {head + std::to_string(id.bootloader)};
    case 11: return {head + id.bms_serial};
    case 209: return {head + std::to_string(active_unit_id_)};
    case 210: return {head + id.serial_number};
    case 276: case 277: case 278: case 279: case 280:
        return {head + id.strings[static_cast<std::size_t>(*address - 276)]};
    default: return {std::string(command_error)};
    }
}

std::string Console::erase_status(Clock::time_point now)
{
    long long erased = 0;
    const std::vector<int>& counts = options_.erase_counts;
    if (erase_started_ && !counts.empty()) {
        erased = counts[std::min(erase_polls_, counts.size() - 1)];
        ++erase_polls_;
    } else if (erase_started_) {
        const auto elapsed = now - *erase_started_;
        if (options_.erase_time.count() <= 0 || elapsed >= options_.erase_time)
            erased = options_.erase_total;
        else  // as a fraction: the product of a large total and a long erase would overflow
            erased = static_cast<long long>(
                options_.erase_total * (elapsed / std::chrono::duration<double>(options_.erase_time)));
    }
    std::string text = "Erased sectors: " + std::to_string(erased);
    if (options_.report_erase_total)
        text += " of " + std::to_string(options_.erase_total);
    return text;
}

}  // namespace vx7ksim
