#include "page_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vx7kcli {

namespace {

std::string located(const std::filesystem::path& file, std::size_t line, const std::string& reason)
{
    std::string where = file.string();
    if (line != 0)
        where += ":" + std::to_string(line);
    return where + ": " + reason;
}

std::ifstream open_page_file(const std::filesystem::path& file)
{
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        const int error = errno;
        throw PageFileError(file, 0, error != 0 ? std::strerror(error) : "cannot be opened");
    }
    return in;
}

// The next byte of `buffer`, or eof. A read the system refuses (a folder
// opened as a file) throws from the stream buffer; it is the file's fault
// as a whole, named in the system's words.
int next_byte(std::streambuf& buffer, const std::filesystem::path& file)
{
    try {
        return buffer.sbumpc();
    } catch (const std::ios_base::failure& error) {
        throw PageFileError(file, 0, error.code().value() != 0 ? error.code().message() : "read failed");
    }
}

// One line of `in` without its line end, or nothing at the end of the file.
// Throws for a bad line with its reason, before more of an overlong line is
// read than MAX_PAGE_BYTES.
std::optional<std::string> read_page(std::istream& in, const std::filesystem::path& file, std::size_t line)
{
    std::streambuf& buffer = *in.rdbuf();
    std::string page;
    bool line_end = false;
    for (int c = next_byte(buffer, file); c != std::char_traits<char>::eof(); c = next_byte(buffer, file)) {
        if (c == '\n') {
            line_end = true;
            break;
        }
        page.push_back(static_cast<char>(c));
        if (page.size() > MAX_PAGE_BYTES + 1)
            throw PageFileError(file, line, "page text longer than " + std::to_string(MAX_PAGE_BYTES) + " bytes");
    }
    if (!line_end && page.empty())
        return std::nullopt;
    if (line_end && !page.empty() && page.back() == '\r')
        page.pop_back();
    if (page.empty())
        throw PageFileError(file, line, "empty line, no page text");
    if (page.size() > MAX_PAGE_BYTES)
        throw PageFileError(file, line, "page text longer than " + std::to_string(MAX_PAGE_BYTES) + " bytes");
    for (std::size_t i = 0; i < page.size(); ++i) {
        const auto byte = static_cast<unsigned char>(page[i]);
        if (byte < 0x20 || byte > 0x7E) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", byte);
            throw PageFileError(file, line,
                                std::string("byte ") + hex + " at column " + std::to_string(i + 1) +
                                    " is not printable ASCII");
        }
    }
    return page;
}

}  // namespace

PageFileError::PageFileError(const std::filesystem::path& file, std::size_t line, const std::string& reason)
    : std::runtime_error(located(file, line, reason)), line_(line)
{
}

std::size_t check_page_file(const std::filesystem::path& file)
{
    std::ifstream in = open_page_file(file);
    std::size_t pages = 0;
    while (read_page(in, file, pages + 1))
        ++pages;
    return pages;
}

PageReader::PageReader(const std::filesystem::path& file, std::size_t expected_pages)
    : file_(file), in_(open_page_file(file)), expected_(expected_pages)
{
}

std::optional<std::string> PageReader::next()
{
    std::optional<std::string> page = read_page(in_, file_, line_ + 1);
    if (page && line_ == expected_)
        throw PageFileError(file_, line_ + 1, "changed since it was checked: more than " +
                                                  std::to_string(expected_) + " pages now");
    if (!page && line_ != expected_)
        throw PageFileError(file_, 0, "changed since it was checked: " + std::to_string(line_) +
                                          " pages instead of " + std::to_string(expected_));
    if (page)
        ++line_;
    return page;
}

}  // namespace vx7kcli
