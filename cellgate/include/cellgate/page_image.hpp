// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <fstream>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "cellgate/cellgate_export.h"
#include "cellgate/errors.hpp"

// A firmware image as its page texts. The source is text with one page text
// per line, lines ended by LF or CR LF, the last line end optional; a page
// text is a non-empty run of printable ASCII (0x20 to 0x7E) of at most
// MAX_PAGE_BYTES.
namespace cellgate {

inline constexpr std::size_t MAX_PAGE_BYTES = std::size_t{1} << 20;

// A page source that cannot be read, holds a bad line or holds no page. The
// message reads "<source>:<line>: <reason>" (or "<source>: <reason>" when no
// line is at fault), in the form compilers use, so an editor can jump to it.
class CELLGATE_EXPORT PageFileError : public Error {
public:
    PageFileError(const std::string& source, std::size_t line, const std::string& reason);
    ~PageFileError() override;
    std::size_t line() const { return line_; }  // 1 for the first line; 0: the source as a whole

private:
    std::size_t line_;
};

// The checked pages of one source, kept in a private temporary file, so that
// the pages handed out are exactly the pages checked whatever happens to the
// source afterwards (a pipe that is gone, a file rewritten in place), while
// memory stays flat however large the image. Copies share one snapshot.
class CELLGATE_EXPORT PageImage {
    struct Snapshot;

public:
    // Reads `source` (a path in UTF-8) to its end ("-" is standard input; a pipe or a FIFO
    // works like a file) and checks every line before it returns. Throws
    // PageFileError for the first bad line, an empty image, or a source that
    // cannot be read.
    static PageImage read(const std::string& source);
    // The same from a stream already open; `name` stands for it in messages.
    static PageImage read(std::istream& in, const std::string& name);

    const std::string& name() const;
    std::size_t pages() const;
    // SHA-256 of the pages, each followed by one LF, in lower-case hex: the
    // same for the same pages whatever their source's line ends.
    const std::string& sha256() const;

    // The pages in order, one at a time. Cursors of one image may run at
    // once on several threads: each reads the private copy through a handle
    // of its own, so none waits for another.
    class CELLGATE_EXPORT Cursor {
    public:
        // The next page text, or nothing after the last one.
        std::optional<std::string> next();
        std::size_t pages_read() const { return pages_read_; }

    private:
        friend class PageImage;
        explicit Cursor(std::shared_ptr<const Snapshot> snapshot);

        std::shared_ptr<const Snapshot> snapshot_;
        std::ifstream copy_;  // opened at the first page
        std::size_t pages_read_ = 0;
    };
    Cursor cursor() const;

private:
    explicit PageImage(std::shared_ptr<const Snapshot> snapshot);

    std::shared_ptr<const Snapshot> snapshot_;
};

}  // namespace cellgate
