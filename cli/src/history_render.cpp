// SPDX-License-Identifier: Apache-2.0
#include "history_render.hpp"

#include <charconv>
#include <vector>

#include "servicebook/history_times.hpp"
#include "tellwire/text.hpp"

namespace vx7kcli {

namespace {

template <typename T>
Json or_null(const std::optional<T>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

void append_number(std::string& out, std::int64_t value)
{
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}

void append_numbers(std::string& out, const std::vector<int>& numbers)
{
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        out += i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ";
        append_number(out, numbers[i]);
    }
}

// What the record says beyond its kind and outcome, each part after two
// spaces for the first and "; " for the others.
void append_details(std::string& out, const servicebook::HistoryEntry& entry)
{
    bool first = true;
    const auto part = [&out, &first]() -> std::string& {
        out += first ? "  " : "; ";
        first = false;
        return out;
    };
    if (entry.address_before || entry.address_after) {
        part() += "address ";
        if (entry.address_before)
            append_number(out, *entry.address_before);
        else
            out += '?';
        out += " -> ";
        if (entry.address_after)
            append_number(out, *entry.address_after);
        else
            out += '?';
    }
    if (entry.pages) {
        part() += "pages ";
        append_number(out, entry.pages_confirmed.value_or(0));
        out += " of ";
        append_number(out, *entry.pages);
        out += " confirmed";
        if (entry.erase_begun == false)
            out += ", nothing written";
        if (entry.image_sha256)
            out.append(", image ").append(std::string_view(*entry.image_sha256).substr(0, 12));
        if (entry.checked_against)
            out.append(", checked against ").append(*entry.checked_against);
    }
    if (entry.log_size) {
        part() += "log ";
        append_number(out, *entry.log_size);
        out += " bytes";
        if (!entry.log_missing.empty()) {
            out += ", missing ";
            append_numbers(out, entry.log_missing);
        }
    }
    if (!entry.message.empty())
        tellwire::append_display_text(part(), entry.message);
    else if (entry.outcome == servicebook::Outcome::Interrupted)
        part() += "the run ended without an outcome";
}

}  // namespace

Json entry_json(const servicebook::HistoryEntry& entry)
{
    Json json;
    json["id"] = entry.id;
    json["started_at"] = servicebook::utc_text(entry.started_at);
    json["ended_at"] = entry.ended_at ? Json(servicebook::utc_text(*entry.ended_at)) : Json(nullptr);
    json["operation"] = entry.operation;
    json["outcome"] = std::string(servicebook::outcome_name(entry.outcome));
    json["message"] = entry.message.empty() ? Json(nullptr) : Json(entry.message);
    json["serial_number"] = or_null(entry.serial_number);
    json["bms_serial"] = or_null(entry.bms_serial);
    json["unit_id"] = or_null(entry.unit_id);
    json["firmware"] = or_null(entry.firmware);
    json["address_before"] = or_null(entry.address_before);
    json["address_after"] = or_null(entry.address_after);
    json["image_sha256"] = or_null(entry.image_sha256);
    json["checked_sha256"] = or_null(entry.checked_sha256);
    json["checked_against"] = or_null(entry.checked_against);
    json["pages"] = or_null(entry.pages);
    json["pages_confirmed"] = or_null(entry.pages_confirmed);
    json["erase_begun"] = or_null(entry.erase_begun);
    json["log_bytes"] = or_null(entry.log_size);
    json["log_missing"] = entry.log_size ? Json(entry.log_missing) : Json(nullptr);
    json["os_user"] = entry.os_user;
    json["host"] = entry.host;
    json["tool_version"] = entry.tool_version;
    return json;
}

void append_entry_line(std::string& out, const servicebook::HistoryEntry& entry, servicebook::LocalTimes& times)
{
    out += '#';
    append_number(out, entry.id);
    out += "  ";
    times.append(out, entry.started_at);
    out.append("  ").append(entry.operation).append("  ");
    out += servicebook::outcome_name(entry.outcome);
    out += "  ";
    if (entry.serial_number)
        tellwire::append_for_display(out, *entry.serial_number);
    else
        out += '-';
    out += "  ";
    tellwire::append_display_text(out, entry.port);
    append_details(out, entry);
}

}  // namespace vx7kcli
