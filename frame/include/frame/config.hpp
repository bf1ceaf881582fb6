// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "frame/frame_export.h"

// The settings of the tool. They are plain variables, read at each use (the
// line settings at every opening of a port), so that a program embedding the
// tool or a test can change one before it is used. They are not guarded: set
// them before the thread that reads them starts.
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

}  // namespace config
