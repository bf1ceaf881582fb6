// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tellwire/errors.hpp"
#include "tellwire/port.hpp"

// An in-memory serial line for tests. It needs no device, no thread and no
// sleep: a read that finds no terminator in what has arrived returns at once
// with everything buffered, which is what a real port returns once its read
// timeout has run out ("nothing more arrives").
//
// Two ways to drive it, which may be mixed:
//   free:     port.feed("209 = 17\r9 chars answered\rReady.\r") puts bytes on
//             the line now; written() shows what the code under test sent.
//   scripted: port.expect("R209\r", standard_answer("209 = 17")) queues one
//             exchange; its answer reaches the receive buffer only once
//             exactly that command has been written. A different command is
//             a test failure that shows both, escaped. An exchange still
//             queued when the port is destroyed is a test failure too;
//             all_answered(port) checks the same at any moment.
namespace testsupport {

// `bytes` with every byte outside printable ASCII (and the backslash) escaped,
// between double quotes, for failure messages.
inline std::string escaped(std::string_view bytes)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        switch (b) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default:
            if (b < 0x20 || b >= 0x7f) {
                out += "\\x";
                out += hex[b >> 4];
                out += hex[b & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

// The console's standard answer carrying `text`: the text, its answer-length
// line (the text's length plus its CR) and the ready prompt.
inline std::string standard_answer(std::string_view text)
{
    std::string out(text);
    out += '\r';
    out += std::to_string(text.size() + 1);
    out += " chars answered\r";
    out += "Ready.\r";
    return out;
}

class MemoryPort : public tellwire::Port {
public:
    MemoryPort() : line_(std::make_shared<Line>()) {}

    // The owner checks the script; shares (see share()) do not.
    ~MemoryPort() override
    {
        if (owner_) {
            const auto left = unanswered();
            for (const auto& command : left)
                ADD_FAILURE() << "scripted exchange never asked for: " << escaped(command);
        }
        if (!owner_ && !closed_) {
            const std::lock_guard lock(line_->mutex);
            --line_->open_shares;
        }
    }

    // Another end of the same line, for code that takes ownership of its port
    // (an opener returning std::unique_ptr<tellwire::Port>). It shares the
    // buffers, the script and the planned faults, and closes on its own.
    std::unique_ptr<MemoryPort> share()
    {
        auto other = std::unique_ptr<MemoryPort>(new MemoryPort(line_));
        const std::lock_guard lock(line_->mutex);
        ++line_->open_shares;
        return other;
    }

    // Shares that exist and are not closed: 0 once code has released every
    // port it opened.
    int open_shares() const
    {
        const std::lock_guard lock(line_->mutex);
        return line_->open_shares;
    }

    // Puts `bytes` on the line, behind whatever is still unread.
    void feed(std::string_view bytes)
    {
        const std::lock_guard lock(line_->mutex);
        line_->received.append(bytes);
    }

    // Queues one exchange: `answer` is put on the line once `command` has
    // been written, in full and exactly. Exchanges are served in order.
    void expect(std::string command, std::string answer)
    {
        const std::lock_guard lock(line_->mutex);
        line_->scripted = true;
        line_->script.push_back({std::move(command), std::move(answer)});
    }

    // The commands of the queued exchanges that were never written.
    std::vector<std::string> unanswered() const
    {
        const std::lock_guard lock(line_->mutex);
        std::vector<std::string> out;
        for (const auto& exchange : line_->script)
            out.push_back(exchange.command);
        return out;
    }

    // Every byte written so far, in order, by all ends of the line.
    std::string written() const
    {
        const std::lock_guard lock(line_->mutex);
        return line_->written;
    }

    // What no read has taken yet.
    std::string buffered() const
    {
        const std::lock_guard lock(line_->mutex);
        return line_->received;
    }

    void clear_written()
    {
        const std::lock_guard lock(line_->mutex);
        line_->written.clear();
    }

    // The next write or read (on any end) throws PortError with `message`
    // instead of doing anything: a line that drops mid-procedure.
    void fail_next_write(std::string message = "memory port: write failed")
    {
        const std::lock_guard lock(line_->mutex);
        line_->write_fault = std::move(message);
    }
    void fail_next_read(std::string message = "memory port: read failed")
    {
        const std::lock_guard lock(line_->mutex);
        line_->read_fault = std::move(message);
    }

    bool is_closed() const { return closed_; }

    void write(std::string_view bytes) override
    {
        check_open();
        const std::lock_guard lock(line_->mutex);
        if (line_->write_fault) {
            const std::string message = *std::exchange(line_->write_fault, std::nullopt);
            throw tellwire::PortError(message);
        }
        line_->written.append(bytes);
        if (line_->scripted)
            serve(bytes);
    }

    std::string read_until(std::string_view terminator) override
    {
        check_open();
        const std::lock_guard lock(line_->mutex);
        if (line_->read_fault) {
            const std::string message = *std::exchange(line_->read_fault, std::nullopt);
            throw tellwire::PortError(message);
        }
        std::string& received = line_->received;
        const std::size_t at = terminator.empty() ? std::string::npos : received.find(terminator);
        const std::size_t end = at == std::string::npos ? received.size() : at + terminator.size();
        std::string out = received.substr(0, end);
        received.erase(0, end);
        return out;
    }

    void close() override
    {
        if (closed_)
            return;
        closed_ = true;
        if (!owner_) {
            const std::lock_guard lock(line_->mutex);
            --line_->open_shares;
        }
    }

private:
    struct Exchange {
        std::string command;
        std::string answer;
    };
    struct Line {
        mutable std::mutex mutex;
        std::string written;
        std::string received;
        bool scripted = false;
        std::deque<Exchange> script;
        std::string pending;  // written bytes not yet matched to an exchange
        std::optional<std::string> write_fault;
        std::optional<std::string> read_fault;
        int open_shares = 0;
    };

    explicit MemoryPort(std::shared_ptr<Line> line) : line_(std::move(line)), owner_(false) {}

    void check_open() const
    {
        if (closed_)
            throw tellwire::PortError("memory port: the port is closed");
    }

    // Called with the line locked. A command may arrive in several writes;
    // it is judged once it can no longer become the expected one.
    void serve(std::string_view bytes)
    {
        Line& line = *line_;
        line.pending.append(bytes);
        while (!line.pending.empty()) {
            if (line.script.empty()) {
                ADD_FAILURE() << "unscripted command " << escaped(line.pending)
                              << " after the last scripted exchange";
                line.pending.clear();
                return;
            }
            const Exchange& next = line.script.front();
            if (line.pending.size() < next.command.size()) {
                if (next.command.compare(0, line.pending.size(), line.pending) == 0)
                    return;  // the rest of the command may follow
            } else if (line.pending.compare(0, next.command.size(), next.command) == 0) {
                line.received += next.answer;
                line.pending.erase(0, next.command.size());
                line.script.pop_front();
                continue;
            }
            ADD_FAILURE() << "command " << escaped(line.pending) << " written where "
                          << escaped(next.command) << " was expected";
            line.pending.clear();
            return;
        }
    }

    std::shared_ptr<Line> line_;
    bool owner_ = true;
    bool closed_ = false;
};

// Succeeds when every scripted exchange of `port` has been asked for; else
// names the ones that were not: EXPECT_TRUE(testsupport::all_answered(port)).
inline ::testing::AssertionResult all_answered(const MemoryPort& port)
{
    const auto left = port.unanswered();
    if (left.empty())
        return ::testing::AssertionSuccess();
    auto result = ::testing::AssertionFailure() << "scripted exchanges never asked for:";
    for (const auto& command : left)
        result << ' ' << escaped(command);
    return result;
}

}  // namespace testsupport
