// SPDX-License-Identifier: Apache-2.0
#include "cellgate/log_arrivals.hpp"

#include "log_ring.hpp"

namespace cellgate {

LogArrivals::LogArrivals(bool verbose)
{
    download_.verbose = verbose;
}

void LogArrivals::arrived(int record, std::string_view bytes)
{
    download_.bytes += bytes;
    if (bytes.empty() || bytes.back() != '\n')
        download_.missing.push_back(record);
    ++records_;
    last_ = record;
}

// Works on a copy, so records counted here as missing are not kept and more can still arrive
// afterwards.
LogDownload LogArrivals::so_far() const
{
    LogDownload download = download_;
    if (download.verbose) {
        if (records_ == 0)
            download.missing.push_back(0);
        return download;
    }
    if (!last_)
        return download;
    int record = *last_;
    // Names the records still due after the last one: with 30 arrived and 31 the last, it adds 0
    // and 1.
    for (std::size_t due = records_; due < static_cast<std::size_t>(LOG_RECORDS); ++due) {
        record = next_log_record(record);
        download.missing.push_back(record);
    }
    return download;
}

}  // namespace cellgate
