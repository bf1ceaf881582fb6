// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "cellgate/cellgate_export.h"
#include "cellgate/errors.hpp"

namespace cellgate {

// An output file that cannot be prepared or written; the message names it
// and gives the system's reason.
class CELLGATE_EXPORT OutputError : public Error {
public:
    explicit OutputError(const std::string& message);
    ~OutputError() override;
};

// Where downloaded bytes are saved, byte for byte. Prepared before the
// download, so that an output that cannot be written is known before the
// pack is asked for anything, and written only once all of it is there:
//   - a regular file, or a new one, is replaced atomically through a
//     temporary file beside it, so its name never holds a partial file;
//   - a symbolic link is followed to the file it names, and stays a link;
//   - a device or a FIFO is written in place (a FIFO's open waits for its
//     reader, as with any program writing to one).
// An output dropped without commit leaves nothing behind: no partial file,
// no temporary one, and the old file as it was.
class CELLGATE_EXPORT OutputFile {
public:
    // Throws OutputError for a folder, a path whose folder does not exist or
    // cannot be written, or a device that cannot be written.
    explicit OutputFile(const std::filesystem::path& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes all of `bytes` and puts them in place. Throws OutputError.
    void commit(std::string_view bytes);

    // The path as given; the file written is the one it leads to.
    const std::filesystem::path& path() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace cellgate
