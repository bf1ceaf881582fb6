// SPDX-License-Identifier: Apache-2.0
#include "servicebook/history_csv.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include "servicebook/history_times.hpp"
#include "tellwire/text.hpp"

namespace servicebook {

namespace {

std::string csv_field(const std::string& text)
{
    const std::string escaped = tellwire::escape_for_display(text);
    const bool quoted = escaped.find_first_of(",\"") != std::string::npos ||
                        (!escaped.empty() && (escaped.front() == ' ' || escaped.back() == ' '));
    if (!quoted)
        return escaped;
    std::string field = "\"";
    for (const char c : escaped)
        field += c == '"' ? std::string("\"\"") : std::string(1, c);
    return field + "\"";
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
    const auto number = [](const std::optional<std::int64_t>& value) {
        return value ? std::to_string(*value) : std::string();
    };
    const auto text = [](const std::optional<std::string>& value) { return value ? csv_field(*value) : std::string(); };
    std::string missing;
    for (const int record : entry.log_missing)
        missing += (missing.empty() ? "" : " ") + std::to_string(record);
    const std::vector<std::string> fields{
        std::to_string(entry.id),
        utc_text(entry.started_at),
        entry.ended_at ? utc_text(*entry.ended_at) : std::string(),
        csv_field(entry.operation),
        std::string(outcome_name(entry.outcome)),
        csv_field(entry.message),
        csv_field(entry.port),
        text(entry.serial_number),
        text(entry.bms_serial),
        number(entry.unit_id),
        text(entry.firmware),
        number(entry.address_before),
        number(entry.address_after),
        text(entry.image_sha256),
        number(entry.pages),
        number(entry.pages_confirmed),
        entry.erase_begun ? (*entry.erase_begun ? "true" : "false") : "",
        number(entry.log_size),
        missing,
        csv_field(entry.os_user),
        csv_field(entry.host),
        csv_field(entry.tool_version),
        text(entry.checked_sha256),
        text(entry.checked_against),
    };
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i)
        row += (i == 0 ? "" : ",") + fields[i];
    return row;
}

}  // namespace servicebook
