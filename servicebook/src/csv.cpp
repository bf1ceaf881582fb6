// SPDX-License-Identifier: Apache-2.0
#include "servicebook/history_csv.hpp"

#include <charconv>
#include <cstdint>
#include <optional>

#include "servicebook/history_times.hpp"
#include "tellwire/text.hpp"

namespace servicebook {

namespace {

// `text` escaped as on a terminal, then quoted where it must be. Escaped
// in place; a field that needs quotes, which few do, is quoted after.
void append_field(std::string& out, const std::string& text)
{
    const std::size_t start = out.size();
    tellwire::append_for_display(out, text);
    const std::string_view escaped = std::string_view(out).substr(start);
    // A loop of its own: find_first_of asks memchr for every byte.
    bool quoted = !escaped.empty() && (escaped.front() == ' ' || escaped.back() == ' ');
    for (std::size_t i = 0; i < escaped.size() && !quoted; ++i)
        quoted = escaped[i] == ',' || escaped[i] == '"';
    if (!quoted)
        return;
    std::string field = "\"";
    for (const char c : escaped) {
        field += c;
        if (c == '"')
            field += '"';
    }
    field += '"';
    out.replace(start, std::string::npos, field);
}

void append_number(std::string& out, std::int64_t value)
{
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}

}  // namespace

std::string csv_header()
{
    return "id,started_at,ended_at,operation,outcome,message,port,serial_number,bms_serial,unit_id,firmware,"
           "address_before,address_after,image_sha256,pages,pages_confirmed,erase_begun,log_bytes,log_missing,"
           "os_user,host,tool_version,checked_sha256,checked_against";
}

std::string csv_row(const HistoryEntry& entry)
{
    std::string row;
    append_csv_row(row, entry);
    return row;
}

void append_csv_row(std::string& out, const HistoryEntry& entry)
{
    const auto number = [&out](const std::optional<std::int64_t>& value) {
        out += ',';
        if (value)
            append_number(out, *value);
    };
    const auto text = [&out](const std::optional<std::string>& value) {
        out += ',';
        if (value)
            append_field(out, *value);
    };
    const auto field = [&out](const std::string& value) {
        out += ',';
        append_field(out, value);
    };
    append_number(out, entry.id);
    out += ',';
    append_utc_text(out, entry.started_at);
    out += ',';
    if (entry.ended_at)
        append_utc_text(out, *entry.ended_at);
    field(entry.operation);
    out += ',';
    out += outcome_name(entry.outcome);
    field(entry.message);
    field(entry.port);
    text(entry.serial_number);
    text(entry.bms_serial);
    number(entry.unit_id);
    text(entry.firmware);
    number(entry.address_before);
    number(entry.address_after);
    text(entry.image_sha256);
    number(entry.pages);
    number(entry.pages_confirmed);
    out += ',';
    if (entry.erase_begun)
        out += *entry.erase_begun ? "true" : "false";
    number(entry.log_size);
    out += ',';
    for (std::size_t i = 0; i < entry.log_missing.size(); ++i) {
        if (i > 0)
            out += ' ';
        append_number(out, entry.log_missing[i]);
    }
    field(entry.os_user);
    field(entry.host);
    field(entry.tool_version);
    text(entry.checked_sha256);
    text(entry.checked_against);
}

}  // namespace servicebook
