// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "frame/frame_export.h"

// The settings of the tool. They are plain variables, so that a program
// embedding the tool or a test can change one before it is used. They are not
// guarded: set them before the thread that reads them starts. The line
// settings below are the defaults of LineSettings: a port is opened with the
// value its session carries, which line_settings() reads from them.
namespace config {

enum class Parity { None, Even, Odd, Mark, Space };
enum class StopBits { One, OneAndHalf, Two };

FRAME_EXPORT extern int BAUD_RATE;       // bits per second: 115200
FRAME_EXPORT extern int BYTE_SIZE;       // data bits per character: 8
FRAME_EXPORT extern Parity PARITY;       // Parity::None
FRAME_EXPORT extern StopBits STOP_BITS;  // StopBits::One
// Seconds of silence after which a console read gives up with what arrived: 1.
FRAME_EXPORT extern double TIMEOUT;
// The port chooser's font, in the form QFont::fromString reads.
FRAME_EXPORT extern std::string FONT_LABEL;
// True: an identification fills the record with BatteryData::sample instead
// of asking the battery. False.
FRAME_EXPORT extern bool NO_BATTERY;

// The settings of one serial line, carried by value from the session that
// opens a port down to the line, so that one run's choice (vx7k --timeout)
// leaves the next run's defaults alone.
struct LineSettings {
    int baud_rate = 115200;
    int byte_size = 8;
    Parity parity = Parity::None;
    StopBits stop_bits = StopBits::One;
    double timeout = 1.0;  // seconds of silence after which a read gives up
};

// The line settings as the variables above hold them now.
FRAME_EXPORT LineSettings line_settings();

}  // namespace config
