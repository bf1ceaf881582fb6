// SPDX-License-Identifier: Apache-2.0
#include "cellgate/tracing_port.hpp"

#include <QTime>
#include <exception>

#include "tellwire/text.hpp"
#include "tellwire/transport.hpp"

namespace cellgate {

TracingPort::TracingPort(std::unique_ptr<tellwire::Port> inner, std::string name, TraceSink sink, TraceStyle style)
    // The name as a person may read it: it begins every line on a terminal.
    : inner_(std::move(inner)), name_(tellwire::escape_for_display(name)), sink_(std::move(sink)), style_(style)
{
}

TracingPort::~TracingPort() = default;

void TracingPort::write(std::string_view bytes)
{
    trace(">", shown(bytes));
    try {
        inner_->write(bytes);
    } catch (const std::exception& error) {
        trace("!", error.what());
        throw;
    }
}

std::string TracingPort::read_until(std::string_view terminator)
{
    try {
        std::string answer = inner_->read_until(terminator);
        std::string literal = shown(answer);
        if (const std::string cut = inner_->cut_short(); !cut.empty())
            literal += " (read cut short: " + cut + ")";
        else if (!answer.ends_with(terminator))
            literal += " (read timed out)";
        trace("<", literal);
        return answer;
    } catch (const std::exception& error) {
        trace("!", error.what());
        throw;
    }
}

std::string TracingPort::cut_short() const
{
    return inner_->cut_short();
}

std::string TracingPort::read_until_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit)
{
    try {
        std::string bytes = inner_->read_until_quiet(quiet, limit);
        if (!bytes.empty())
            trace("<", shown(bytes) + " (until quiet)");
        return bytes;
    } catch (const std::exception& error) {
        trace("!", error.what());
        throw;
    }
}

void TracingPort::close()
{
    inner_->close();
}

std::string TracingPort::shown(std::string_view bytes) const
{
    if (style_ == TraceStyle::ByteLiteral)
        return tellwire::byte_literal(bytes);
    return bytes.empty() ? std::string("(nothing)") : tellwire::escape_for_display(bytes);
}

void TracingPort::trace(std::string_view direction, std::string_view text)
{
    const std::string stamp = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toStdString();
    std::string line = stamp;
    line += ' ';
    line += name_;
    line += ' ';
    line += direction;
    line += ' ';
    line += text;
    if (sink_)
        sink_(line);
}

}  // namespace cellgate
