// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "servicepane/servicepane_export.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace servicepane {

// Every traced command and answer, and every Mismatch line, since the window
// opened, in memory only. Lines are appended on whichever worker uses a port
// and read on the UI thread; each line is added whole.
class SERVICEPANE_EXPORT ConsoleLog {
public:
    ConsoleLog();
    ~ConsoleLog();
    ConsoleLog(const ConsoleLog&) = delete;
    ConsoleLog& operator=(const ConsoleLog&) = delete;

    void append(std::string line);

    // The lines from `first` on (none when there are no more).
    std::vector<std::string> lines_from(std::size_t first) const;
    std::size_t size() const;

    // A stream for tellwire's Mismatch lines: each line written to it is
    // added, time-stamped like a traced line, once its line end arrives.
    std::ostream& mismatch_stream();

private:
    class MismatchBuffer;

    mutable std::mutex guard_;
    std::vector<std::string> lines_;
    std::unique_ptr<MismatchBuffer> buffer_;
    std::unique_ptr<std::ostream> stream_;
};

// "14:02:17.503": the stamp a traced line starts with.
std::string time_stamp();

}  // namespace servicepane
