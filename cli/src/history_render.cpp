// SPDX-License-Identifier: Apache-2.0
#include "history_render.hpp"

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

std::string shown(const std::optional<std::string>& text)
{
    return text ? tellwire::escape_for_display(*text) : "-";
}

std::string numbers_text(const std::vector<int>& numbers)
{
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        text += (i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ") + std::to_string(numbers[i]);
    return text;
}

// What the record says beyond its kind and outcome.
std::string details(const servicebook::HistoryEntry& entry)
{
    std::vector<std::string> parts;
    if (entry.address_before || entry.address_after)
        parts.push_back("address " + (entry.address_before ? std::to_string(*entry.address_before) : "?") + " -> " +
                        (entry.address_after ? std::to_string(*entry.address_after) : "?"));
    if (entry.pages) {
        std::string update = "pages " + std::to_string(entry.pages_confirmed.value_or(0)) + " of " +
                             std::to_string(*entry.pages) + " confirmed";
        if (entry.erase_begun == false)
            update += ", nothing written";
        if (entry.image_sha256)
            update += ", image " + entry.image_sha256->substr(0, 12);
        if (entry.checked_against)
            update += ", checked against " + *entry.checked_against;
        parts.push_back(update);
    }
    if (entry.log_size) {
        std::string log = "log " + std::to_string(*entry.log_size) + " bytes";
        if (!entry.log_missing.empty())
            log += ", missing " + numbers_text(entry.log_missing);
        parts.push_back(log);
    }
    if (!entry.message.empty())
        parts.push_back(tellwire::display_text(entry.message));
    else if (entry.outcome == servicebook::Outcome::Interrupted)
        parts.push_back("the run ended without an outcome");
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : "; ") + part;
    return text;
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

std::string entry_line(const servicebook::HistoryEntry& entry, servicebook::LocalTimes& times)
{
    std::string line = "#" + std::to_string(entry.id) + "  " + times.text(entry.started_at) + "  " + entry.operation + "  " +
                       std::string(servicebook::outcome_name(entry.outcome)) + "  " + shown(entry.serial_number) + "  " +
                       tellwire::display_text(entry.port);
    const std::string more = details(entry);
    return more.empty() ? line : line + "  " + more;
}

}  // namespace vx7kcli
