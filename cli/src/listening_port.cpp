// SPDX-License-Identifier: Apache-2.0
#include "listening_port.hpp"

#include <sstream>
#include <string_view>

namespace vx7kcli {

namespace {

// Long enough for any console answer; a line that kept talking is cut.
constexpr std::size_t SHOWN_ANSWER = 120;

std::string seconds_text(double seconds)
{
    std::ostringstream text;
    text << seconds << " s";
    return text.str();
}

}  // namespace

ListeningPort::ListeningPort(std::unique_ptr<tellwire::Port> inner, Hearing& hearing)
    : inner_(std::move(inner)), hearing_(hearing)
{
}

void ListeningPort::write(std::string_view bytes)
{
    hearing_.asked_anything = true;
    hearing_.last_answer.clear();
    inner_->write(bytes);
}

std::string ListeningPort::read_until(std::string_view terminator)
{
    std::string answer = inner_->read_until(terminator);
    if (!answer.empty())
        hearing_.heard_anything = true;
    hearing_.last_answer += answer;
    return answer;
}

std::string ListeningPort::cut_short() const
{
    return inner_->cut_short();
}

// What a restarting pack says on its own is no answer to anything asked.
std::string ListeningPort::read_until_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit)
{
    return inner_->read_until_quiet(quiet, limit);
}

void ListeningPort::close()
{
    inner_->close();
}

std::string told_failure(const std::string& message, const Hearing& hearing, const std::string& port,
                         double timeout)
{
    if (!hearing.asked_anything)
        return message;
    if (!hearing.heard_anything)
        return "no answer from the pack on " + port + " within " + seconds_text(timeout) +
               ": check that the pack is powered and its cable is on this port (vx7k ports -v lists the ports)";
    constexpr std::string_view no_match = " - no match found";
    const std::size_t at = message.find(no_match);
    if (at == std::string::npos)
        return message;
    // Right after the function's words, which a longer message may go on from.
    std::string said;
    if (hearing.last_answer.empty()) {
        said = "; the pack said nothing within " + seconds_text(timeout);
    } else {
        // As the pack sent them: the message is escaped where it is shown.
        std::string words = hearing.last_answer;
        if (words.size() > SHOWN_ANSWER)
            words = words.substr(0, SHOWN_ANSWER) + "...";
        said = "; the pack answered \"" + words + "\"";
    }
    std::string told = message;
    told.insert(at + no_match.size(), said);
    return told;
}

}  // namespace vx7kcli
