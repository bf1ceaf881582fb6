// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "cellgate/cellgate_export.h"
#include "cellgate/procedures.hpp"

namespace cellgate {

// A log download's records as its RecordArrived tells them, kept so that a
// download that ends before its last record still gives what came.
class CELLGATE_EXPORT LogArrivals {
public:
    explicit LogArrivals(bool verbose);

    void arrived(int record, std::string_view bytes);
    std::size_t records() const { return records_; }

    // What came, as a download that ended here: every byte received, in
    // order, and in `missing` the records that came empty or cut off, then
    // those still due after the last that came (the verbose log line, 0,
    // when it never came). Before the first record nothing is named: the
    // download had not yet learnt where the pack's log begins.
    LogDownload so_far() const;

private:
    LogDownload download_;
    std::size_t records_ = 0;
    std::optional<int> last_;
};

}  // namespace cellgate
