// SPDX-License-Identifier: Apache-2.0
#include "cellgate/page_image.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string_view>

#include <QCryptographicHash>
#include <QTemporaryFile>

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
    QTemporaryFile file;           // written once, then only read
    std::filesystem::path path;    // of `file`, for the cursors' own handles
};

namespace {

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

// One line of `buffer` without its line end, or nothing at the end of the
// source. Throws for a bad line with its reason, before more of an overlong
// line is read than MAX_PAGE_BYTES.
std::optional<std::string> read_page(std::streambuf& buffer, const std::string& source, std::size_t line)
{
    std::string page;
    bool line_end = false;
    for (int c = next_byte(buffer, source); c != std::char_traits<char>::eof(); c = next_byte(buffer, source)) {
        if (c == '\n') {
            line_end = true;
            break;
        }
        page.push_back(static_cast<char>(c));
        if (page.size() > MAX_PAGE_BYTES + 1)
            throw PageFileError(source, line, "page text longer than " + std::to_string(MAX_PAGE_BYTES) + " bytes");
    }
    if (!line_end && page.empty())
        return std::nullopt;
    if (line_end && !page.empty() && page.back() == '\r')
        page.pop_back();
    if (page.empty())
        throw PageFileError(source, line, "empty line, no page text");
    if (page.size() > MAX_PAGE_BYTES)
        throw PageFileError(source, line, "page text longer than " + std::to_string(MAX_PAGE_BYTES) + " bytes");
    for (std::size_t i = 0; i < page.size(); ++i) {
        const auto byte = static_cast<unsigned char>(page[i]);
        if (byte < 0x20 || byte > 0x7E) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", byte);
            throw PageFileError(source, line,
                                std::string("byte ") + hex + " at column " + std::to_string(i + 1) +
                                    " is not printable ASCII");
        }
    }
    return page;
}

void append(QTemporaryFile& file, std::string_view bytes, const std::string& source)
{
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(bytes.data(), size) != size)
        throw PageFileError(source, 0, "cannot keep a private copy of the pages (" +
                                           file.errorString().toStdString() + ")");
}

}  // namespace

PageFileError::PageFileError(const std::string& source, std::size_t line, const std::string& reason)
    : Error(located(source, line, reason)), line_(line)
{
}

PageFileError::~PageFileError() = default;

PageImage PageImage::read(const std::string& source)
{
    if (source == "-") {
#ifdef _WIN32
        // Text mode would end the image at a stray Ctrl-Z.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        return read(std::cin, "standard input");
    }
    errno = 0;
    std::ifstream in(frame::path_from_utf8(source), std::ios::binary);
    if (!in) {
        const int error = errno;
        throw PageFileError(source, 0, error != 0 ? std::strerror(error) : "cannot be opened");
    }
    return read(in, source);
}

PageImage PageImage::read(std::istream& in, const std::string& name)
{
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->name = name;
    if (!snapshot->file.open())
        throw PageFileError(name, 0, "cannot keep a private copy of the pages (" +
                                         snapshot->file.errorString().toStdString() + ")");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::streambuf& buffer = *in.rdbuf();
    while (std::optional<std::string> page = read_page(buffer, name, snapshot->pages + 1)) {
        page->push_back('\n');
        append(snapshot->file, *page, name);
        hash.addData(QByteArrayView(page->data(), static_cast<qsizetype>(page->size())));
        ++snapshot->pages;
    }
    if (snapshot->pages == 0)
        throw PageFileError(name, 0, "no pages: nothing to write");
    if (!snapshot->file.flush())
        throw PageFileError(name, 0, "cannot keep a private copy of the pages (" +
                                         snapshot->file.errorString().toStdString() + ")");
    snapshot->path = snapshot->file.fileName().toStdWString();
    snapshot->sha256 = hash.result().toHex().toStdString();
    return PageImage(std::move(snapshot));
}

PageImage::PageImage(std::shared_ptr<const Snapshot> snapshot) : snapshot_(std::move(snapshot)) {}

const std::string& PageImage::name() const { return snapshot_->name; }
std::size_t PageImage::pages() const { return snapshot_->pages; }
const std::string& PageImage::sha256() const { return snapshot_->sha256; }

PageImage::Cursor PageImage::cursor() const
{
    return Cursor(snapshot_);
}

PageImage::Cursor::Cursor(std::shared_ptr<const Snapshot> snapshot) : snapshot_(std::move(snapshot)) {}

std::optional<std::string> PageImage::Cursor::next()
{
    if (pages_read_ == snapshot_->pages)
        return std::nullopt;
    if (!copy_.is_open())
        copy_.open(snapshot_->path, std::ios::binary);
    std::string page;
    // Every page went in with its LF; a page that cannot be read back whole
    // means the copy is damaged.
    if (!std::getline(copy_, page) || copy_.eof())
        throw Error(snapshot_->name + ": the private copy of the pages cannot be read back");
    ++pages_read_;
    return page;
}

}  // namespace cellgate
