// SPDX-License-Identifier: Apache-2.0
#include "cellgate/failure_text.hpp"

#include "cellgate/failure_kind.hpp"
#include "tellwire/errors.hpp"

namespace cellgate {

namespace {

// How the console functions fail when the answer is not theirs.
constexpr std::string_view NO_MATCH = " - no match found";

std::string message_of(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

// Whether the console's own words of a failure of `kind` are followed by
// what the line did: a decoding failure's always, the general error's only
// where a console function found no match in the answer.
bool is_console_words(FailureKind kind, const std::exception_ptr& error, const std::string& message)
{
    if (kind != FailureKind::Console)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const tellwire::DecodingError&) {
        return true;
    } catch (...) {
        return message.ends_with(NO_MATCH);
    }
}

}  // namespace

std::string failure_message(const std::exception_ptr& error, const BatteryVxInterface& battery,
                            std::string_view step)
{
    std::string message = message_of(error);
    const FailureKind kind = failure_kind(error);
    const bool console = is_console_words(kind, error, message);
    const LastExchange& exchange = battery.last_exchange();
    if (kind != FailureKind::Line && !console)
        return message;
    if (kind == FailureKind::Line && exchange.ending != LastExchange::Ending::Gone)
        return message;
    const std::string words = line_words(exchange, step);
    if (words.empty() || message.find(words) != std::string::npos)
        return message;
    message += ": " + words;
    if (console) {
        if (const std::string note = battery.line_note(); !note.empty())
            message += " (" + note + ")";
    }
    return message;
}

}  // namespace cellgate
