// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cellgate/cellgate_export.h"

namespace cellgate {

// What the line did in the last command/answer exchange on a battery's port,
// as the battery interface saw it: the command line it wrote, then the
// answer that came, the silence of a read timeout, or a line that failed.
// For the message of a failure that follows, which names what happened on
// the line beside the function's own words.
struct LastExchange {
    enum class Ending {
        Nothing,   // no command line written since the port was opened
        Answered,  // bytes came back; `answer` holds the first of them
        Silent,    // the read ended in its timeout before a single byte came
        Gone,      // the line failed under the exchange: the port's error came instead
    };

    // Bytes of an answer kept; console answers are far shorter, and a line
    // that never ends its answer must not be held whole.
    static constexpr std::size_t KEPT = 256;

    Ending ending = Ending::Nothing;
    std::string command;          // the command line as written, without its CR
    std::string answer;           // as the pack sent it, at most KEPT bytes
    bool answer_cut = false;      // more than KEPT bytes came
    double timeout_seconds = 0;   // the port's read timeout, as configured when it was opened
    bool heard_since_open = false;  // any byte at all has come back since the port was opened
};

// The line's part of a failure, in a technician's words, with `step` naming
// where the procedure was ("page 150 of 300"; empty: the command line
// itself, as "R209"):
//   "the pack answered 'Flash Page Write Error' to page 150 of 300"
//   "no answer to R209 within 1 s"
//   "the line went away at page 150 of 300"
// The pack's words are escaped for display and cut after 120 characters; of
// a standard answer whose answer-length line confirms it, only its answer
// text is shown. Empty when nothing was written.
CELLGATE_EXPORT std::string line_words(const LastExchange& exchange, std::string_view step = {});

}  // namespace cellgate
