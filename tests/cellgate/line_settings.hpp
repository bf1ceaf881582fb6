// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "frame/config.hpp"

namespace cellgate_test {

// Restores the line settings a test changed, so that tests stay independent.
class LineSettings {
public:
    LineSettings() = default;
    LineSettings(const LineSettings&) = delete;
    LineSettings& operator=(const LineSettings&) = delete;
    ~LineSettings()
    {
        config::BAUD_RATE = baud_;
        config::BYTE_SIZE = byte_size_;
        config::PARITY = parity_;
        config::STOP_BITS = stop_bits_;
        config::TIMEOUT = timeout_;
    }

private:
    int baud_ = config::BAUD_RATE;
    int byte_size_ = config::BYTE_SIZE;
    config::Parity parity_ = config::PARITY;
    config::StopBits stop_bits_ = config::STOP_BITS;
    double timeout_ = config::TIMEOUT;
};

}  // namespace cellgate_test
