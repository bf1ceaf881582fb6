// SPDX-License-Identifier: Apache-2.0
#include "cellgate/failure_text.hpp"

#include <typeinfo>

#include "tellwire/errors.hpp"

namespace cellgate {

namespace {

// How the console functions fail when the answer is not theirs.
constexpr std::string_view NO_MATCH = " - no match found";

enum class Kind { Console, Line, Other };

Kind kind_of(const std::exception_ptr& error, std::string& message)
{
    try {
        std::rethrow_exception(error);
    } catch (const tellwire::PortError& failure) {
        message = failure.what();
        return Kind::Line;
    } catch (const tellwire::DecodingError& failure) {
        message = failure.what();
        return Kind::Console;
    } catch (const tellwire::Error& failure) {
        // Only the general error itself: its kinds (a stop, the history's)
        // are no words of the console.
        message = failure.what();
        return typeid(failure) == typeid(tellwire::Error) && message.ends_with(NO_MATCH) ? Kind::Console
                                                                                       : Kind::Other;
    } catch (const std::exception& failure) {
        message = failure.what();
        return Kind::Other;
    } catch (...) {
        message = "unknown error";
        return Kind::Other;
    }
}

}  // namespace

std::string failure_message(const std::exception_ptr& error, const BatteryVxInterface& battery,
                            std::string_view step)
{
    std::string message;
    const Kind kind = kind_of(error, message);
    const LastExchange& exchange = battery.last_exchange();
    if (kind == Kind::Other)
        return message;
    if (kind == Kind::Line && exchange.ending != LastExchange::Ending::Gone)
        return message;
    const std::string words = line_words(exchange, step);
    if (words.empty() || message.find(words) != std::string::npos)
        return message;
    message += ": " + words;
    if (kind == Kind::Console) {
        if (const std::string note = battery.line_note(); !note.empty())
            message += " (" + note + ")";
    }
    return message;
}

}  // namespace cellgate
