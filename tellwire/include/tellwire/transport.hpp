// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "tellwire/port.hpp"
#include "tellwire/tellwire_export.h"

namespace tellwire {

// Ends every command line and separates the lines of an answer.
inline constexpr std::string_view CARRIAGE_RETURN = "\r";

// Ends every standard answer.
inline constexpr std::string_view READY_PROMPT = "Ready.\r";

// Writes `cmd` (a complete command line, terminator included) and reads its
// answer in the framing that the command's first bytes select:
//   "RESET..."              first-line answer: up to the first CR, trailing CRs removed;
//   "LOGREAD..." "LVERB..." raw line answer: up to and including the first LF, unchanged;
//   anything else           standard answer: up to the ready prompt; returns the first
//                           line when the answer-length line confirms it, else "".
// A read timeout is no error: what arrived is handled as if the terminator had come.
// A length that the answer-length line contradicts writes the Mismatch line.
TELLWIRE_EXPORT std::string _get_data(Port& ser, std::string_view cmd);

// R<addr>, a standard answer.
TELLWIRE_EXPORT std::string _read(Port& ser, std::int64_t addr);

// W<addr>=<data>, a standard answer.
TELLWIRE_EXPORT std::string _write(Port& ser, std::int64_t addr, std::int64_t data);

// `bytes` as a byte-string literal, b'...': printable ASCII stands for
// itself; \t \n \r \\ \' are escaped; every other byte is \xNN. Double quotes
// enclose the literal instead when it holds a single quote and no double one.
TELLWIRE_EXPORT std::string byte_literal(std::string_view bytes);

// Where the Mismatch line goes: standard output unless a program (one that
// keeps standard output for its own records) chooses another stream. The
// stream must outlive every exchange; each line is written in one call and
// flushed. May be called while other threads run exchanges; an exchange uses
// the stream chosen when its line is written. Writes to one stream from
// several threads are as safe as that stream makes them.
TELLWIRE_EXPORT void set_mismatch_stream(std::ostream& out);

}  // namespace tellwire
