#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

// A firmware image as a page file: a text file with one page text per line,
// lines ended by LF or CR LF, the last line end optional. A page text is a
// non-empty run of printable ASCII (0x20 to 0x7E) of at most MAX_PAGE_BYTES.
namespace vx7kcli {

inline constexpr std::size_t MAX_PAGE_BYTES = 1 << 20;

// A page file that cannot be read or holds a bad line. The message reads
// "<file>:<line>: <reason>" (or "<file>: <reason>" when no line is at fault),
// in the form compilers use, so an editor can jump to it.
class PageFileError : public std::runtime_error {
public:
    PageFileError(const std::filesystem::path& file, std::size_t line, const std::string& reason);
    std::size_t line() const { return line_; }  // 1 for the first line; 0: the file as a whole

private:
    std::size_t line_;
};

// Reads `file` once from start to end and returns its number of pages
// (possibly 0), holding no more than one line in memory. Throws
// PageFileError for the first bad line, or when the file cannot be read.
std::size_t check_page_file(const std::filesystem::path& file);

// The pages of a file that check_page_file found to hold `expected_pages`,
// read one at a time. Each line is checked again as it is read, and the file
// must still hold exactly `expected_pages`: a file that changed since its
// check throws PageFileError instead of handing out a different image.
class PageReader {
public:
    PageReader(const std::filesystem::path& file, std::size_t expected_pages);

    // The next page text, or nothing after the last one.
    std::optional<std::string> next();
    std::size_t pages_read() const { return line_; }

private:
    std::filesystem::path file_;
    std::ifstream in_;
    std::size_t expected_;
    std::size_t line_ = 0;
};

}  // namespace vx7kcli
