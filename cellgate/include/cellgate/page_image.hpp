// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cellgate/cellgate_export.h"
#include "cellgate/errors.hpp"

// A firmware image as its page texts. The source is text with one page text
// per line, each line ended by LF or CR LF; a page text is a non-empty run
// of printable ASCII (0x20 to 0x7E) of at most MAX_PAGE_BYTES. A last line
// without its line end is the mark of a file cut short, and is refused,
// unless the source's digest was checked.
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

// The SHA-256 a page source's bytes must have, as sha256sum prints it for
// the file, and where it was found: "fw.pages.sha256" for the file beside
// the source, "--sha256" for one given on the command line.
struct ExpectedDigest {
    std::string sha256;  // 64 hex digits, either case
    std::string from;
};

// The checked pages of one source, kept in a private temporary file that
// nobody else can reach, open from the read on, so that the pages handed out
// are exactly the pages checked whatever happens to the source or to the
// temporary folder afterwards (a pipe that is gone, a file rewritten in
// place, a cleaner that empties the folder), while memory stays flat however
// large the image. Copies share one snapshot.
class CELLGATE_EXPORT PageImage {
    struct Snapshot;

public:
    // Reads `source` (a path in UTF-8) to its end ("-" is standard input; a pipe or a FIFO
    // works like a file) and checks every line before it returns. Where a
    // digest lies beside the source (digest_beside), the source's bytes must
    // match it, and every one of `digests` as well. Throws PageFileError for
    // the first bad line, a last line without its line end when no digest
    // was checked, an empty image, a digest that does not match or cannot be
    // read, or a source that cannot be read.
    static PageImage read(const std::string& source, const std::vector<ExpectedDigest>& digests = {});
    // The same from a stream already open; `name` stands for it in messages.
    // Only `digests` are checked.
    static PageImage read(std::istream& in, const std::string& name,
                          const std::vector<ExpectedDigest>& digests = {});

    // The digest in SOURCE.sha256, the file beside `source`, in the format
    // sha256sum writes ("<64 hex digits>  <file name>", '*' in place of the
    // second space for a binary read), from the line that names the
    // source's file; nothing when no such file is there or `source` is "-".
    // Throws PageFileError for one that cannot be read, holds no such line,
    // or holds a line that is not in that format.
    static std::optional<ExpectedDigest> digest_beside(const std::string& source);

    const std::string& name() const;
    std::size_t pages() const;
    // SHA-256 of the pages, each followed by one LF, in lower-case hex: the
    // same for the same pages whatever their source's line ends.
    const std::string& sha256() const;
    // SHA-256 of the source's bytes as read, in lower-case hex: what
    // sha256sum prints for the file.
    const std::string& source_sha256() const;
    // What source_sha256() was checked against, as the ExpectedDigest's
    // `from` says ("fw.pages.sha256", "--sha256", both joined by " and ");
    // empty when no digest was checked.
    const std::string& checked_against() const;

    // The pages in order, one at a time. Cursors of one image may run at
    // once on several threads: each reads the private copy at its own
    // offset, so none waits for another.
    class CELLGATE_EXPORT Cursor {
    public:
        // The next page text, or nothing after the last one.
        std::optional<std::string> next();
        std::size_t pages_read() const { return pages_read_; }

    private:
        friend class PageImage;
        explicit Cursor(std::shared_ptr<const Snapshot> snapshot);

        std::shared_ptr<const Snapshot> snapshot_;
        std::string buffer_;          // read from the copy, not yet handed out
        std::size_t buffer_start_ = 0;  // where the next page begins in it
        std::uint64_t offset_ = 0;      // in the copy, of the buffer's end
        std::size_t pages_read_ = 0;
    };
    Cursor cursor() const;

private:
    explicit PageImage(std::shared_ptr<const Snapshot> snapshot);

    std::shared_ptr<const Snapshot> snapshot_;
};

}  // namespace cellgate
