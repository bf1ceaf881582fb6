// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "tellwire/port.hpp"

namespace vx7kcli {

// What a pack has said on one port during a run, for a failure's message:
// whether anything at all came back, and the last answer read.
struct Hearing {
    bool asked_anything = false;
    bool heard_anything = false;
    std::string last_answer;  // since the last command written
};

// Forwards everything to `inner` and keeps `hearing` up to date; `hearing`
// must outlive the port. Errors pass on unchanged.
class ListeningPort final : public tellwire::Port {
public:
    ListeningPort(std::unique_ptr<tellwire::Port> inner, Hearing& hearing);

    void write(std::string_view bytes) override;
    std::string read_until(std::string_view terminator) override;
    std::string cut_short() const override;
    std::string read_until_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) override;
    void close() override;

private:
    std::unique_ptr<tellwire::Port> inner_;
    Hearing& hearing_;
};

// A console failure told in a technician's words. Where the pack was asked
// something and said nothing at all during the run: that nothing came back on `port` within
// `timeout` seconds, and what to check. Where it answered something the
// command did not expect: `message` with the pack's own words after the
// function's "<function> - no match found". Else `message`.
std::string told_failure(const std::string& message, const Hearing& hearing, const std::string& port,
                         double timeout);

}  // namespace vx7kcli
