// SPDX-License-Identifier: Apache-2.0
// PageImage::read on any source: it either hands out exactly the source's
// lines as pages or names the first line at fault, as a plain split of the
// source says (a last line without its line end is at fault: the file may be
// cut short); and an image's SHA-256 depends on its pages alone, not on the
// line ends they came with.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cellgate/page_image.hpp"
#include "check.hpp"

namespace {

using fuzzing::require;

// What a source holds by its format: its pages, or the number of the first
// line at fault (0 for a source without pages).
struct Expected {
    std::vector<std::string> pages;
    std::optional<std::size_t> bad_line;
};

bool is_page_text(std::string_view line)
{
    if (line.empty() || line.size() > cellgate::MAX_PAGE_BYTES)
        return false;
    for (const char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            return false;
    return true;
}

Expected by_format(std::string_view source)
{
    Expected expected;
    for (std::size_t number = 1; !source.empty(); ++number) {
        const std::size_t lf = source.find('\n');
        std::string_view line = source.substr(0, lf);
        // Only a line end takes a CR with it; a CR at the very end is a byte of the line.
        if (lf != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        source.remove_prefix(lf == std::string_view::npos ? source.size() : lf + 1);
        if (!is_page_text(line)) {
            expected.bad_line = number;
            return expected;
        }
        expected.pages.emplace_back(line);
        if (lf == std::string_view::npos) {
            expected.bad_line = number;
            return expected;
        }
    }
    if (expected.pages.empty())
        expected.bad_line = 0;
    return expected;
}

cellgate::PageImage read(const std::string& source)
{
    std::istringstream in(source);
    return cellgate::PageImage::read(in, "fuzz.pages");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string source(reinterpret_cast<const char*>(data), size);
    const Expected expected = by_format(source);
    try {
        const cellgate::PageImage image = read(source);
        require(!expected.bad_line, "a source with a bad line or without pages is refused");
        require(image.pages() == expected.pages.size(), "one page a line");
        cellgate::PageImage::Cursor cursor = image.cursor();
        std::string plain;
        for (const std::string& page : expected.pages) {
            require(cursor.next() == page, "the pages handed out are the lines read, in order");
            plain += page + "\n";
        }
        require(!cursor.next(), "nothing after the last page");
        require(read(plain).sha256() == image.sha256(), "the digest depends on the pages alone");
    } catch (const cellgate::PageFileError& error) {
        require(expected.bad_line && error.line() == *expected.bad_line, "the error names the first bad line");
        const std::string where =
            error.line() == 0 ? std::string("fuzz.pages: ") : "fuzz.pages:" + std::to_string(error.line()) + ": ";
        require(std::string_view(error.what()).starts_with(where), "the message says where, as compilers do");
    }
    return 0;
}
