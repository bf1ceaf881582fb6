// SPDX-License-Identifier: Apache-2.0
#include "console_log.hpp"

#include <algorithm>
#include <streambuf>
#include <utility>

#include <QDir>
#include <QTemporaryFile>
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

ConsoleLog::ConsoleLog(std::size_t kept)
    : kept_(kept),
      file_(std::make_unique<QTemporaryFile>(QDir(QDir::tempPath()).filePath(QStringLiteral("packwarden-console-XXXXXX.txt")))),
      buffer_(std::make_unique<MismatchBuffer>(*this)),
      stream_(std::make_unique<std::ostream>(buffer_.get()))
{
    // Made owner-only by QTemporaryFile.
    if (!file_->open())
        file_.reset();
}

ConsoleLog::~ConsoleLog() = default;

void ConsoleLog::append(std::string line)
{
    std::lock_guard lock(guard_);
    if (file_) {
        const QByteArray bytes = QByteArray::fromStdString(line) + '\n';
        if (file_->write(bytes) != bytes.size())
            file_.reset();
    }
    lines_.push_back(std::move(line));
    ++appended_;
    if (lines_.size() > kept_)
        lines_.pop_front();
}

ConsoleLog::Lines ConsoleLog::lines_from(std::size_t first, std::size_t most) const
{
    std::lock_guard lock(guard_);
    const std::size_t oldest = appended_ - lines_.size();
    const std::size_t from = std::max(first, oldest);
    Lines got;
    got.next = from < appended_ ? from + std::min(most, appended_ - from) : appended_;
    if (from < got.next)
        got.lines.assign(lines_.begin() + static_cast<std::ptrdiff_t>(from - oldest),
                         lines_.begin() + static_cast<std::ptrdiff_t>(got.next - oldest));
    return got;
}

std::size_t ConsoleLog::size() const
{
    std::lock_guard lock(guard_);
    return appended_;
}

std::size_t ConsoleLog::dropped() const
{
    std::lock_guard lock(guard_);
    return appended_ - lines_.size();
}

ConsoleLog::Session ConsoleLog::session() const
{
    std::lock_guard lock(guard_);
    Session session;
    if (file_) {
        // Read through the same handle, then back to its end for the next line.
        const qint64 end = file_->pos();
        if (file_->seek(0)) {
            const QByteArray bytes = file_->readAll();
            const bool read = bytes.size() == end;
            if (file_->seek(end) && read) {
                session.bytes = bytes.toStdString();
                return session;
            }
        }
    }
    session.whole = appended_ == lines_.size();
    for (const std::string& line : lines_) {
        session.bytes += line;
        session.bytes += '\n';
    }
    return session;
}

std::ostream& ConsoleLog::mismatch_stream()
{
    return *stream_;
}

}  // namespace servicepane
