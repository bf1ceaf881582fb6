// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cellgate/cellgate_export.h"
#include "tellwire/port.hpp"

namespace cellgate {

// Receives one finished trace line, without a line end, on the thread that
// used the port.
using TraceSink = std::function<void(const std::string& line)>;

// How a trace line shows the bytes: as a byte-string literal (b'R209\r'),
// which scripts and vx7k --trace read, or as a serial terminal shows them
// (R209\r): the text itself, its control bytes escaped as the Mismatch line
// escapes them, "(nothing)" for no bytes at all.
enum class TraceStyle { ByteLiteral, Terminal };

// Forwards everything to `inner` and traces each command written and each
// answer read as a byte-string literal, time-stamped and under the port's
// name: "14:02:17.503 COM3 > b'R209\r'", "... < b'209 = 17\r...'" (with
// " (read timed out)" after an answer that did not end in its terminator,
// or " (read cut short: ...)" with the port's reason),
// and "... ! <message>" for a failing operation, whose error passes on
// unchanged. What read_until_quiet takes is traced with " (until quiet)".
class CELLGATE_EXPORT TracingPort final : public tellwire::Port {
public:
    TracingPort(std::unique_ptr<tellwire::Port> inner, std::string name, TraceSink sink,
                TraceStyle style = TraceStyle::ByteLiteral);
    ~TracingPort() override;

    void write(std::string_view bytes) override;
    std::string read_until(std::string_view terminator) override;
    std::string cut_short() const override;
    std::string read_until_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) override;
    void close() override;

private:
    void trace(std::string_view direction, std::string_view text);
    std::string shown(std::string_view bytes) const;

    std::unique_ptr<tellwire::Port> inner_;
    std::string name_;
    TraceSink sink_;
    TraceStyle style_;
};

}  // namespace cellgate
