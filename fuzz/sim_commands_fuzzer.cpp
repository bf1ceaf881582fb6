// SPDX-License-Identifier: Apache-2.0
// The simulated console's command parser on any command lines, through
// Simulator::answers: the first input byte chooses the console's options and
// faults, the rest are command lines split at CR, as the console splits what
// it reads. Every answer the console gives must be one that tellwire reads
// back as an answer, in the framing that the command line selects.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "fuzz_port.hpp"
#include "tellwire/transport.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using fuzzing::require;

struct Setup {
    vx7ksim::Options options;
    bool silencing = false;
    bool lengthening = false;
};

// Bits of `flags`: 0 CR LF line ends, 1 the erase total in its answer, 2 an
// erase that is over at once, 3-4 the refused page (none, 0, 1, 2), 5 the
// first line is the pattern of a silencing fault, 6 the next one that of a
// wrong length, 7 record 3 cut off.
Setup setup(std::uint8_t flags, std::vector<std::string>& lines)
{
    Setup s;
    vx7ksim::Options& o = s.options;
    o.register_port = false;
    o.crlf = flags & 1;
    o.report_erase_total = flags & 2;
    if (flags & 4)
        o.erase_time = std::chrono::milliseconds(0);
    o.refuse_page = ((flags >> 3) & 3) - 1;
    std::size_t taken = 0;
    if ((flags & 32) && taken < lines.size()) {
        o.silent.push_back({.command = lines[taken++], .times = -1, .after = 1});
        s.silencing = true;
    }
    if ((flags & 64) && taken < lines.size()) {
        o.wrong_length.push_back({.command = lines[taken++], .times = 2, .after = 0});
        s.lengthening = true;
    }
    if (flags & 128)
        o.cut_records = {3};
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(taken));
    return s;
}

std::string without_leading_line_feeds(std::string_view line)
{
    const std::size_t start = line.find_first_not_of('\n');
    return std::string(line.substr(start == std::string_view::npos ? line.size() : start));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::ostringstream mismatches;
    static const bool redirected = (tellwire::set_mismatch_stream(mismatches), true);
    (void)redirected;

    if (size == 0)
        return 0;
    std::vector<std::string> lines;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The console takes a line at its CR; bytes after the last CR are no line yet.
    for (std::size_t cr; (cr = rest.find('\r')) != std::string_view::npos; rest.remove_prefix(cr + 1))
        lines.emplace_back(rest.substr(0, cr));
    const Setup s = setup(data[0], lines);

    const std::vector<std::optional<std::string>> answers = vx7ksim::Simulator::answers(s.options, lines);
    require(answers.size() == lines.size(), "one answer or silence for each line");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string command = without_leading_line_feeds(lines[i]) + "\r";
        if (!answers[i]) {
            require(s.silencing, "only a fault silences a line");
            continue;
        }
        const std::string& answer = *answers[i];
        require(answer.size() <= command.size() + 4096, "an answer is bounded by its command");
        if (s.options.crlf)
            continue;  // CR LF line ends are no standard answer to tellwire
        fuzzing::FuzzPort port(answer);
        mismatches.str("");
        const std::string read = tellwire::_get_data(port, command);
        if (s.lengthening && read.empty() && !mismatches.str().empty())
            continue;  // the wrong length that was asked for
        require(!read.empty(), "every answer reads as one to tellwire");
        const bool first_line = command.starts_with("RESET");
        require(first_line || port.unread().empty(), "an answer ends where tellwire's read of it ends");
    }
    return 0;
}
