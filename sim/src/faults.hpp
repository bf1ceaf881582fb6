// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string_view>
#include <vector>

#include "vx7ksim/simulator.hpp"

namespace vx7ksim {

// How a fault that takes a command line changes what the console does with it.
enum class FaultKind {
    None,
    Silent,        // missed: not carried out, not answered
    Restart,       // found the console restarting on its own
    Unterminated,  // answered by a line that never ends
    WrongLength,   // carried out, its answer-length line one too high
};

// What may go wrong on the line and when: the faults of the options, each
// with what is left of it to pass and to hit, and the line that drops. It
// keeps no clock: a fault counts command lines, never time.
class Faults {
public:
    explicit Faults(const Options& options);

    // The fault that takes `line`, counted. One line meets one fault at most:
    // silent, restart, unterminated and wrong length are tried in that
    // order, and within each kind the first fault to hit the line takes it.
    FaultKind meet(std::string_view line);
    // Whether the answer to `line` goes out a byte at a time, counted.
    bool trickles(std::string_view line);

    // Where a pulled line falls, counted for every command line taken.
    enum class Drop { No, BeforeAnswer, AfterAnswer };
    Drop count_command();

private:
    // One fault and what is left of it: lines to let pass, then lines to
    // hit (negative: all of them).
    struct Left {
        Fault fault;
        int pass;
        int hit;
    };
    static std::vector<Left> left_of(const std::vector<Fault>& faults);
    static bool take(std::vector<Left>& faults, std::string_view line);

    std::vector<Left> silent_;
    std::vector<Left> restart_;
    std::vector<Left> unterminated_;
    std::vector<Left> wrong_length_;
    std::vector<Left> trickle_;
    int drop_after_;
    int commands_ = 0;
};

// Whether `line` is one that `fault` names: the whole line, or its start
// when the fault's command ends in '*'.
bool matches(const Fault& fault, std::string_view line);

}  // namespace vx7ksim
