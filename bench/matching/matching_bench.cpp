// SPDX-License-Identifier: Apache-2.0
// Matching one answer text, at its start, against the console's patterns:
// tellwire's hand matcher and std::regex (compiled once, outside the timed
// loop) on the same texts. Long lines stop at 5,000 characters for std::regex,
// whose recursion per character overflows the stack on much longer runs; the
// hand matcher is also timed on 1 MiB.

#include <benchmark/benchmark.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "match.hpp"

namespace {

using namespace tellwire::detail;

// Both engines yield the length of what the pattern consumed (0 for no
// match), so that neither can skip the work of a repetition.
struct Pattern {
    std::string name;
    std::regex regex;
    std::size_t (*hand)(std::string_view);
};

template <typename T>
std::size_t end_of(std::string_view text, const std::optional<T>& group)
{
    return group ? static_cast<std::size_t>(std::string_view(*group).data() + std::string_view(*group).size() - text.data()) : 0;
}

const std::vector<Pattern>& patterns()
{
    static const std::vector<Pattern> all = {
        {"serial", std::regex(R"((210 = )(\w*))"),
         [](std::string_view t) { return end_of(t, match_word_after(t, "210 = ")); }},
        {"address", std::regex(R"((209 = )(\d+))"),
         [](std::string_view t) { return end_of(t, match_digits_after(t, "209 = ")); }},
        {"firmware", std::regex(R"((000 = )(mcu_app \w.\w.\w.\w))"),
         [](std::string_view t) { return end_of(t, match_firmware_fields(t, "000 = mcu_app ")); }},
        {"log_sector", std::regex(R"((LAST RECORD SECTOR, NUM: )(\d\d\d),(\d\d\d\d))"),
         [](std::string_view t) {
             const auto groups = match_digit_pair(t, "LAST RECORD SECTOR, NUM: ", 3, 4);
             return groups ? end_of(t, std::optional{groups->second}) : 0;
         }},
        {"answer_length", std::regex(R"((\d+)\s+chars answered)"),
         [](std::string_view t) {
             // Whether it matches depends on the whole whitespace run, so the
             // count's length is enough to keep the work.
             const auto count = match_answer_length(t);
             return count ? count->size() : 0;
         }},
    };
    return all;
}

// A typical answer line per pattern, and a long one of `n` characters in the
// part that the pattern's repetition consumes.
std::string typical(const std::string& name)
{
    if (name == "serial") return "210 = VX7K200A0001";
    if (name == "address") return "209 = 17";
    if (name == "firmware") return "000 = mcu_app 1.2.3.4";
    if (name == "log_sector") return "LAST RECORD SECTOR, NUM: 012,0345";
    return "9 chars answered";
}

std::string long_line(const std::string& name, std::size_t n)
{
    if (name == "serial") return "210 = " + std::string(n, 'A');
    if (name == "address") return "209 = " + std::string(n, '7');
    if (name == "firmware") return "000 = mcu_app 1.2.3.4" + std::string(n, 'x');
    if (name == "log_sector") return "LAST RECORD SECTOR, NUM: 012,0345" + std::string(n, '9');
    return "9" + std::string(n, ' ') + "chars answered";
}

void hand(benchmark::State& state, const Pattern* pattern, std::string text)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(pattern->hand(text));
    }
}

void regex(benchmark::State& state, const Pattern* pattern, std::string text)
{
    std::smatch m;
    for (auto _ : state) {
        std::regex_search(text, m, pattern->regex, std::regex_constants::match_continuous);
        benchmark::DoNotOptimize(m.empty() ? std::size_t{0} : static_cast<std::size_t>(m.length(0)));
    }
}

void register_all()
{
    for (const Pattern& p : patterns()) {
        const auto add = [&](const std::string& size, const std::string& text, bool with_regex) {
            benchmark::RegisterBenchmark((p.name + "/" + size + "/hand").c_str(), hand, &p, text);
            if (with_regex)
                benchmark::RegisterBenchmark((p.name + "/" + size + "/regex").c_str(), regex, &p, text);
        };
        add("typical", typical(p.name), true);
        add("100", long_line(p.name, 100), true);
        add("5000", long_line(p.name, 5000), true);
        add("1MiB", long_line(p.name, std::size_t{1} << 20), false);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
