// SPDX-License-Identifier: Apache-2.0
#include "cellgate/page_image.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

#include <QCryptographicHash>

#include "private_copy.hpp"
#include "tellwire/text.hpp"

#include "frame/utf8_path.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace cellgate {

struct PageImage::Snapshot {
    std::string name;
    std::size_t pages = 0;
    std::string sha256;
    std::string source_sha256;
    std::string checked_against;
    detail::PrivateCopy copy;  // written once, then only read
};

namespace {

// A digest file is a line or a few; anything larger is no digest file.
constexpr std::size_t MAX_DIGEST_FILE_BYTES = 64 * 1024;
constexpr std::size_t SHA256_HEX_DIGITS = 64;
constexpr std::size_t CURSOR_READ_BYTES = 64 * 1024;

std::string located(const std::string& source, std::size_t line, const std::string& reason)
{
    std::string where = source;
    if (line != 0)
        where += ":" + std::to_string(line);
    return where + ": " + reason;
}

// The next byte of `buffer`, or eof. A read the system refuses (a folder
// opened as a file) throws from the stream buffer; it is the source's fault
// as a whole, named in the system's words.
int next_byte(std::streambuf& buffer, const std::string& source)
{
    try {
        return buffer.sbumpc();
    } catch (const std::ios_base::failure& error) {
        throw PageFileError(source, 0, error.code().value() != 0 ? error.code().message() : "read failed");
    }
}

struct Line {
    std::string page;
    bool ended = false;  // by its LF
};

// One line of `buffer` without its line end, or nothing at the end of the
// source; every byte taken goes into `hash`. Throws for a bad line with its
// reason, before more of an overlong line is read than MAX_PAGE_BYTES.
std::optional<Line> read_line(std::streambuf& buffer, const std::string& source, std::size_t number,
                              QCryptographicHash& hash)
{
    Line line;
    std::string& page = line.page;
    for (int c = next_byte(buffer, source); c != std::char_traits<char>::eof(); c = next_byte(buffer, source)) {
        if (c == '\n') {
            line.ended = true;
            break;
        }
        page.push_back(static_cast<char>(c));
        if (page.size() > MAX_PAGE_BYTES + 1)
            throw PageFileError(source, number, "page text longer than " + std::to_string(MAX_PAGE_BYTES) + " bytes");
    }
    if (!line.ended && page.empty())
        return std::nullopt;
    hash.addData(QByteArrayView(page.data(), static_cast<qsizetype>(page.size())));
    if (line.ended)
        hash.addData(QByteArrayView("\n", 1));
    if (line.ended && !page.empty() && page.back() == '\r')
        page.pop_back();
    if (page.empty())
        throw PageFileError(source, number, "empty line, no page text");
    if (page.size() > MAX_PAGE_BYTES)
        throw PageFileError(source, number, "page text longer than " + std::to_string(MAX_PAGE_BYTES) + " bytes");
    for (std::size_t i = 0; i < page.size(); ++i) {
        const auto byte = static_cast<unsigned char>(page[i]);
        if (byte < 0x20 || byte > 0x7E) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", byte);
            throw PageFileError(source, number,
                                std::string("byte ") + hex + " at column " + std::to_string(i + 1) +
                                    " is not printable ASCII");
        }
    }
    return line;
}

bool is_sha256_hex(std::string_view text)
{
    return text.size() == SHA256_HEX_DIGITS &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return text;
}

// The last part of a path as a digest line or the tool names it.
std::string file_name_of(std::string_view path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A file name of a digest line that sha256sum escaped (the line began with
// a backslash): \\ for a backslash, \n for a line feed.
std::string unescaped(std::string_view name)
{
    std::string plain;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 1 < name.size()) {
            ++i;
            plain.push_back(name[i] == 'n' ? '\n' : name[i]);
        } else {
            plain.push_back(name[i]);
        }
    }
    return plain;
}

// Checks that the source's bytes, `actual`, match every one of `digests`;
// returns what they were checked against, joined.
std::string check_digests(const std::string& source, const std::string& actual,
                          const std::vector<ExpectedDigest>& digests)
{
    std::string against;
    for (const ExpectedDigest& digest : digests) {
        if (!is_sha256_hex(digest.sha256))
            throw PageFileError(source, 0, digest.from + " is no SHA-256: 64 hex digits expected, not '" +
                                               tellwire::escape_for_display(digest.sha256) + "'");
        // The first digits tell two digests apart at a glance.
        const auto shortened = [](const std::string& hex) { return hex.substr(0, 16) + "..."; };
        if (lower(digest.sha256) != actual)
            throw PageFileError(source, 0, "SHA-256 does not match " + digest.from + " (the file's is " +
                                               shortened(actual) + ", the digest " + shortened(lower(digest.sha256)) +
                                               "): the file is not the one the digest was made of (cut short, "
                                               "changed, or another file); nothing is sent");
        if (against.find(digest.from) == std::string::npos)
            against += (against.empty() ? "" : " and ") + digest.from;
    }
    return against;
}

}  // namespace

PageFileError::PageFileError(const std::string& source, std::size_t line, const std::string& reason)
    : Error(located(source, line, reason)), line_(line)
{
}

PageFileError::~PageFileError() = default;

std::optional<ExpectedDigest> PageImage::digest_beside(const std::string& source)
{
    if (source == "-")
        return std::nullopt;
    const std::string path = source + ".sha256";
    const std::string from = file_name_of(path);
    std::error_code absent;
    if (!std::filesystem::exists(std::filesystem::path(path), absent))
        return std::nullopt;
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int error = errno;
        throw PageFileError(path, 0, error != 0 ? std::strerror(error) : "cannot be opened");
    }
    std::string content(MAX_DIGEST_FILE_BYTES + 1, '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(in.gcount()));
    if (content.size() > MAX_DIGEST_FILE_BYTES)
        throw PageFileError(path, 0, "larger than a digest file can be (" + std::to_string(MAX_DIGEST_FILE_BYTES) +
                                         " bytes)");
    const std::string wanted = file_name_of(source);
    std::istringstream lines(content);
    std::size_t number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        const bool escaped = line.front() == '\\';
        const std::string_view text = std::string_view(line).substr(escaped ? 1 : 0);
        if (text.size() < SHA256_HEX_DIGITS + 3 || !is_sha256_hex(text.substr(0, SHA256_HEX_DIGITS)) ||
            text[SHA256_HEX_DIGITS] != ' ' || (text[SHA256_HEX_DIGITS + 1] != ' ' && text[SHA256_HEX_DIGITS + 1] != '*'))
            throw PageFileError(path, number,
                                "not a line of sha256sum: 64 hex digits, two spaces (or a space and *) and the file "
                                "name expected");
        const std::string_view name = text.substr(SHA256_HEX_DIGITS + 2);
        if (file_name_of(escaped ? unescaped(name) : std::string(name)) == wanted)
            return ExpectedDigest{std::string(text.substr(0, SHA256_HEX_DIGITS)), from};
    }
    throw PageFileError(path, 0, "holds no digest of " + tellwire::escape_for_display(wanted));
}

PageImage PageImage::read(const std::string& source, const std::vector<ExpectedDigest>& digests)
{
    if (source == "-") {
#ifdef _WIN32
        // Text mode would end the image at a stray Ctrl-Z.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        return read(std::cin, "standard input", digests);
    }
    std::vector<ExpectedDigest> all = digests;
    if (std::optional<ExpectedDigest> beside = digest_beside(source))
        all.push_back(std::move(*beside));
    errno = 0;
    std::ifstream in(frame::path_from_utf8(source), std::ios::binary);
    if (!in) {
        const int error = errno;
        throw PageFileError(source, 0, error != 0 ? std::strerror(error) : "cannot be opened");
    }
    return read(in, source, all);
}

PageImage PageImage::read(std::istream& in, const std::string& name, const std::vector<ExpectedDigest>& digests)
{
    std::shared_ptr<Snapshot> snapshot;
    try {
        snapshot = std::make_shared<Snapshot>();
    } catch (const Error& error) {
        throw PageFileError(name, 0, error.what());
    }
    snapshot->name = name;
    QCryptographicHash pages_hash(QCryptographicHash::Sha256);
    QCryptographicHash source_hash(QCryptographicHash::Sha256);
    std::streambuf& buffer = *in.rdbuf();
    bool last_ended = true;
    try {
        while (std::optional<Line> line = read_line(buffer, name, snapshot->pages + 1, source_hash)) {
            std::string& page = line->page;
            page.push_back('\n');
            snapshot->copy.append(page);
            pages_hash.addData(QByteArrayView(page.data(), static_cast<qsizetype>(page.size())));
            ++snapshot->pages;
            last_ended = line->ended;
        }
        snapshot->copy.flush();
    } catch (const PageFileError&) {
        throw;
    } catch (const Error& error) {
        throw PageFileError(name, 0, error.what());
    }
    if (snapshot->pages == 0)
        throw PageFileError(name, 0, "no pages: nothing to write");
    snapshot->source_sha256 = source_hash.result().toHex().toStdString();
    snapshot->checked_against = check_digests(name, snapshot->source_sha256, digests);
    // The format has no count and no checksum of its own: a missing last
    // line end is all that tells a file cut short from a whole one.
    if (!last_ended && snapshot->checked_against.empty())
        throw PageFileError(name, snapshot->pages,
                            "no line end after the last page: the file may be cut short, and is not sent (with "
                            "its SHA-256 checked, from a .sha256 file beside it, it is taken as it is)");
    snapshot->sha256 = pages_hash.result().toHex().toStdString();
    return PageImage(std::move(snapshot));
}

PageImage::PageImage(std::shared_ptr<const Snapshot> snapshot) : snapshot_(std::move(snapshot)) {}

const std::string& PageImage::name() const { return snapshot_->name; }
std::size_t PageImage::pages() const { return snapshot_->pages; }
const std::string& PageImage::sha256() const { return snapshot_->sha256; }
const std::string& PageImage::source_sha256() const { return snapshot_->source_sha256; }
const std::string& PageImage::checked_against() const { return snapshot_->checked_against; }

PageImage::Cursor PageImage::cursor() const
{
    return Cursor(snapshot_);
}

PageImage::Cursor::Cursor(std::shared_ptr<const Snapshot> snapshot) : snapshot_(std::move(snapshot)) {}

std::optional<std::string> PageImage::Cursor::next()
{
    if (pages_read_ == snapshot_->pages)
        return std::nullopt;
    // Every page went in with its LF; a page that cannot be read back whole
    // means the copy is damaged.
    std::size_t end = buffer_.find('\n', buffer_start_);
    while (end == std::string::npos) {
        buffer_.erase(0, buffer_start_);
        buffer_start_ = 0;
        const std::size_t held = buffer_.size();
        buffer_.resize(held + CURSOR_READ_BYTES);
        const std::size_t read = snapshot_->copy.read_at(offset_, buffer_.data() + held, CURSOR_READ_BYTES);
        buffer_.resize(held + read);
        offset_ += read;
        if (read == 0)
            throw Error(snapshot_->name + ": the private copy of the pages cannot be read back");
        end = buffer_.find('\n', held);
    }
    std::string page = buffer_.substr(buffer_start_, end - buffer_start_);
    buffer_start_ = end + 1;
    ++pages_read_;
    return page;
}

}  // namespace cellgate
