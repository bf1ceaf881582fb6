// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "servicepane/servicepane_export.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

class QTemporaryFile;

namespace servicepane {

// Every traced command and answer, and every Mismatch line, since the window
// opened: the newest KEPT_LINES in memory, and every one in a private
// temporary file (owner-only, removed with the log) from which the whole
// session is saved, so that a long update does not grow the window's memory
// by its trace. Lines are appended on whichever worker uses a port and read
// on the UI thread; each line is added whole.
class SERVICEPANE_EXPORT ConsoleLog {
public:
    static constexpr std::size_t KEPT_LINES = 5000;

    explicit ConsoleLog(std::size_t kept = KEPT_LINES);
    ~ConsoleLog();
    ConsoleLog(const ConsoleLog&) = delete;
    ConsoleLog& operator=(const ConsoleLog&) = delete;

    void append(std::string line);

    // The lines kept from line `first` on (counting every line appended, the
    // first 0), from the oldest kept where `first` is no longer, at most
    // `most` of them, and the number of the line after them.
    struct Lines {
        std::vector<std::string> lines;
        std::size_t next = 0;
    };
    Lines lines_from(std::size_t first, std::size_t most = SIZE_MAX) const;
    // Every line appended, and those of them no longer in memory.
    std::size_t size() const;
    std::size_t dropped() const;

    // Every line of the session, each with its line end, read back from the
    // file. Where the file could not be made or written, the lines kept,
    // and `whole` false.
    struct Session {
        std::string bytes;
        bool whole = true;
    };
    Session session() const;

    // A stream for tellwire's Mismatch lines: each line written to it is
    // added, time-stamped like a traced line, once its line end arrives.
    std::ostream& mismatch_stream();

private:
    class MismatchBuffer;

    mutable std::mutex guard_;
    std::size_t kept_;
    std::deque<std::string> lines_;
    std::size_t appended_ = 0;
    std::unique_ptr<QTemporaryFile> file_;  // none once it could not be made or written
    std::unique_ptr<MismatchBuffer> buffer_;
    std::unique_ptr<std::ostream> stream_;
};

// "14:02:17.503": the stamp a traced line starts with.
std::string time_stamp();

}  // namespace servicepane
