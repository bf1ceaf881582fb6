// SPDX-License-Identifier: Apache-2.0
#include "frame/config.hpp"

namespace config {

int BAUD_RATE = 115200;
int BYTE_SIZE = 8;
Parity PARITY = Parity::None;
StopBits STOP_BITS = StopBits::One;
double TIMEOUT = 1.0;
std::string FONT_LABEL = "Sans Serif,11";
bool NO_BATTERY = false;

LineSettings line_settings()
{
    return {
        .baud_rate = BAUD_RATE,
        .byte_size = BYTE_SIZE,
        .parity = PARITY,
        .stop_bits = STOP_BITS,
        .timeout = TIMEOUT,
    };
}

}  // namespace config
