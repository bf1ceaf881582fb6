// SPDX-License-Identifier: Apache-2.0
#include "console_log.hpp"

#include <streambuf>
#include <utility>

#include <QTime>

namespace servicepane {

std::string time_stamp()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toStdString();
}

// Gathers what tellwire writes until a line end; tellwire writes each line
// in one call, but nothing here relies on it.
class ConsoleLog::MismatchBuffer final : public std::streambuf {
public:
    explicit MismatchBuffer(ConsoleLog& log) : log_(log) {}

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        std::lock_guard lock(mutex_);
        for (std::streamsize i = 0; i < count; ++i)
            take(text[i]);
        return count;
    }

    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        std::lock_guard lock(mutex_);
        take(traits_type::to_char_type(c));
        return c;
    }

private:
    void take(char c)
    {
        if (c != '\n') {
            pending_ += c;
            return;
        }
        log_.append(time_stamp() + ' ' + pending_);
        pending_.clear();
    }

    ConsoleLog& log_;
    std::mutex mutex_;
    std::string pending_;
};

ConsoleLog::ConsoleLog()
    : buffer_(std::make_unique<MismatchBuffer>(*this)), stream_(std::make_unique<std::ostream>(buffer_.get()))
{
}

ConsoleLog::~ConsoleLog() = default;

void ConsoleLog::append(std::string line)
{
    std::lock_guard lock(guard_);
    lines_.push_back(std::move(line));
}

std::vector<std::string> ConsoleLog::lines_from(std::size_t first) const
{
    std::lock_guard lock(guard_);
    if (first >= lines_.size())
        return {};
    return {lines_.begin() + static_cast<std::ptrdiff_t>(first), lines_.end()};
}

std::size_t ConsoleLog::size() const
{
    std::lock_guard lock(guard_);
    return lines_.size();
}

std::ostream& ConsoleLog::mismatch_stream()
{
    return *stream_;
}

}  // namespace servicepane
