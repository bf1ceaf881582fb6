#pragma once

#include <memory>
#include <string>

#include "console.hpp"
#include "tellwire/port.hpp"

namespace vx7kcli {

// Forwards everything to `inner` and writes each command written and each
// answer read, as a byte-string literal, time-stamped and under the port's
// name, to standard error; a failing operation is written with its message
// and its error passes on unchanged.
class TracingPort : public tellwire::Port {
public:
    TracingPort(std::unique_ptr<tellwire::Port> inner, std::string name, Console& console);

    void write(std::string_view bytes) override;
    std::string read_until(std::string_view terminator) override;
    void close() override;

private:
    void trace(std::string_view direction, std::string_view text);

    std::unique_ptr<tellwire::Port> inner_;
    std::string name_;
    Console& console_;
};

}  // namespace vx7kcli
