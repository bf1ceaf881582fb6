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

// `text` as a JSON string, as dump() writes it: quotes, backslashes and
// control bytes escaped, the rest as it is. A text that is not UTF-8 goes
// through dump() itself, which replaces what is not.
void append_json_string(std::string& out, std::string_view text)
{
    if (!tellwire::is_utf8(text)) {
        out += dump(Json(std::string(text)));
        return;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (b < 0x20) {
                out += "\\u00";
                out += hex[b >> 4];
                out += hex[b & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// One member of an object, after the first: ,"name":
void append_name(std::string& out, std::string_view name)
{
    out += ",\"";
    out += name;
    out += "\":";
}

void append_json_text(std::string& out, std::string_view name, std::string_view text)
{
    append_name(out, name);
    append_json_string(out, text);
}

void append_json_optional_text(std::string& out, std::string_view name, const std::optional<std::string>& text)
{
    append_name(out, name);
    if (text)
        append_json_string(out, *text);
    else
        out += "null";
}

void append_json_number(std::string& out, std::string_view name, const std::optional<std::int64_t>& number)
{
    append_name(out, name);
    if (number)
        append_number(out, *number);
    else
        out += "null";
}

void append_json_time(std::string& out, std::string_view name, const std::optional<servicebook::HistoryTime>& time)
{
    append_name(out, name);
    if (time) {
        out += '"';
        servicebook::append_utc_text(out, *time);
        out += '"';
    } else {
        out += "null";
    }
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

void append_entry_json_line(std::string& out, const servicebook::HistoryEntry& entry, std::string_view command)
{
    out += "{\"type\":\"history\"";
    append_json_text(out, "port", entry.port);
    append_json_text(out, "command", command);
    append_json_number(out, "id", entry.id);
    append_json_time(out, "started_at", entry.started_at);
    append_json_time(out, "ended_at", entry.ended_at);
    append_json_text(out, "operation", entry.operation);
    append_json_text(out, "outcome", servicebook::outcome_name(entry.outcome));
    append_json_optional_text(out, "message", entry.message.empty() ? std::nullopt : std::optional(entry.message));
    append_json_optional_text(out, "serial_number", entry.serial_number);
    append_json_optional_text(out, "bms_serial", entry.bms_serial);
    append_json_number(out, "unit_id", entry.unit_id);
    append_json_optional_text(out, "firmware", entry.firmware);
    append_json_number(out, "address_before", entry.address_before);
    append_json_number(out, "address_after", entry.address_after);
    append_json_optional_text(out, "image_sha256", entry.image_sha256);
    append_json_optional_text(out, "checked_sha256", entry.checked_sha256);
    append_json_optional_text(out, "checked_against", entry.checked_against);
    append_json_number(out, "pages", entry.pages);
    append_json_number(out, "pages_confirmed", entry.pages_confirmed);
    append_name(out, "erase_begun");
    out += entry.erase_begun ? (*entry.erase_begun ? "true" : "false") : "null";
    append_json_number(out, "log_bytes", entry.log_size);
    append_name(out, "log_missing");
    if (entry.log_size) {
        out += '[';
        for (std::size_t i = 0; i < entry.log_missing.size(); ++i) {
            if (i > 0)
                out += ',';
            append_number(out, entry.log_missing[i]);
        }
        out += ']';
    } else {
        out += "null";
    }
    append_json_text(out, "os_user", entry.os_user);
    append_json_text(out, "host", entry.host);
    append_json_text(out, "tool_version", entry.tool_version);
    out += '}';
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
