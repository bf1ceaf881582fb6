// SPDX-License-Identifier: Apache-2.0
#include "faults.hpp"

namespace vx7ksim {

// The '*' counts only at the end of the pattern: "LOG*" takes "LOG" and "LOG 5" but not "LO", a
// lone "*" takes every line, and an empty pattern takes just the empty line.
bool matches(const Fault& fault, std::string_view line)
{
    const std::string_view pattern = fault.command;
    if (!pattern.empty() && pattern.back() == '*')
        return line.substr(0, pattern.size() - 1) == pattern.substr(0, pattern.size() - 1);
    return line == pattern;
}

Faults::Faults(const Options& options)
    : silent_(left_of(options.silent)),
      restart_(left_of(options.restart)),
      unterminated_(left_of(options.unterminated)),
      wrong_length_(left_of(options.wrong_length)),
      trickle_(left_of(options.trickle)),
      drop_after_(options.drop_after)
{
}

std::vector<Faults::Left> Faults::left_of(const std::vector<Fault>& faults)
{
    std::vector<Left> left;
    for (const Fault& fault : faults)
        left.push_back({fault, fault.after, fault.times});
    return left;
}

// A fault whose hits are used up lets the line on to the faults after it.
bool Faults::take(std::vector<Left>& faults, std::string_view line)
{
    for (Left& left : faults) {
        if (!matches(left.fault, line))
            continue;
        // With `after` 2 and `times` 1, two matching lines pass, the third is hit and later ones
        // go by. A line let pass here still counts for the faults behind this one; a line that is
        // hit never reaches them.
        if (left.pass > 0) {
            --left.pass;
            continue;
        }
        if (left.hit < 0)
            return true;
        if (left.hit > 0) {
            --left.hit;
            return true;
        }
    }
    return false;
}

FaultKind Faults::meet(std::string_view line)
{
    if (take(silent_, line))
        return FaultKind::Silent;
    if (take(restart_, line))
        return FaultKind::Restart;
    if (take(unterminated_, line))
        return FaultKind::Unterminated;
    if (take(wrong_length_, line))
        return FaultKind::WrongLength;
    return FaultKind::None;
}

bool Faults::trickles(std::string_view line)
{
    return take(trickle_, line);
}

Faults::Drop Faults::count_command()
{
    ++commands_;
    // 0 drops the line at the first command, unanswered; 3 answers the third command and then
    // drops; a negative value never drops.
    if (drop_after_ == 0 && commands_ == 1)
        return Drop::BeforeAnswer;
    if (drop_after_ > 0 && commands_ >= drop_after_)
        return Drop::AfterAnswer;
    return Drop::No;
}

}  // namespace vx7ksim
