// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cellgate/errors.hpp"
#include "servicebook/servicebook_export.h"

// What the service history holds and how it fails: the types that its store
// and every reader of it share, without the store itself.
namespace servicebook {

// The store cannot be opened, read or written. The message reads "service
// history <store>: <reason>"; <store> is the file or the URL, and both have
// any password replaced by *** (without_password).
class SERVICEBOOK_EXPORT HistoryError : public cellgate::RecordError {
public:
    HistoryError(const std::string& store, const std::string& reason);
    ~HistoryError() override;
    const std::string& store() const { return store_; }
    const std::string& reason() const { return reason_; }

private:
    std::string store_;
    std::string reason_;
};

// `text` with the password of any URL in it, and any "password=" value,
// replaced by ***: for every message that may name a store's location.
SERVICEBOOK_EXPORT std::string without_password(const std::string& text);

// Why History::open would refuse `location` before it connects, as its
// HistoryError's reason: a URL it cannot read, or one that holds a password
// (which is refused wherever a location is given). Nothing for a location
// it can try. The window and vx7k check what they are given with it.
SERVICEBOOK_EXPORT std::optional<std::string> location_refused(const std::string& location);

// Recording::finish could not write the outcome into the store (`cause`).
// Where it could be kept in the local journal beside the default store,
// journal() names that file, and the store takes the outcome the next time
// any program opens it; else journal() is empty, not_kept() says why (a
// journal that is a link, a FIFO, another account's file), outcome() tells
// the outcome in words for the technician to keep, and the record reads as
// unfinished.
class SERVICEBOOK_EXPORT OutcomeNotRecorded : public HistoryError {
public:
    OutcomeNotRecorded(const HistoryError& cause, std::string journal, std::string not_kept = {},
                       std::string outcome = {});
    ~OutcomeNotRecorded() override;
    const std::string& journal() const { return journal_; }
    const std::string& not_kept() const { return not_kept_; }
    const std::string& outcome() const { return outcome_; }

private:
    std::string journal_;
    std::string not_kept_;
    std::string outcome_;
};

// What a front end tells of a record whose outcome `error` kept out of the
// store: "the service history could not record the outcome (service history
// <store>: <reason>); it is kept in <journal> and goes into the store the
// next time it is opened", or "...; it is not kept either (<why>), and the
// record will read as unfinished: record 17 (flash) ended ok, ...".
SERVICEBOOK_EXPORT std::string unrecorded_outcome(const HistoryError& error);

// `Started` while the run that holds the row lives. A row still started when
// no run holds it any more (the program was killed or crashed, the machine
// lost power) reads as `Interrupted`, with no message and no end time.
enum class Outcome { Started, Ok, Failed, Interrupted };

// "started", "ok", "failed", "interrupted".
SERVICEBOOK_EXPORT std::string_view outcome_name(Outcome outcome);

// Interrupted for a stop the caller asked for (FailureKind::Stopped), Failed
// for any other error.
SERVICEBOOK_EXPORT Outcome outcome_of(const std::exception& error);

using HistoryTime = std::chrono::system_clock::time_point;

// One operation as the store holds it. Optional fields are absent where the
// operation never got that far, or is of another kind.
struct HistoryEntry {
    std::int64_t id = 0;
    HistoryTime started_at;
    std::optional<HistoryTime> ended_at;
    std::string os_user;
    std::string host;
    std::string tool_version;  // "vx7k 0.1.0"
    std::string port;
    std::string operation;     // operation_name(); another name from a newer tool stays as it is
    Outcome outcome = Outcome::Started;
    std::string message;       // the error's message, for Failed and for a requested stop

    // The pack as identified at the start of the operation.
    std::optional<std::string> serial_number;
    std::optional<std::string> bms_serial;
    std::optional<std::int64_t> unit_id;
    std::optional<std::string> firmware;

    // set-address: the address read before, and the one read back after the restart.
    std::optional<std::int64_t> address_before;
    std::optional<std::int64_t> address_after;

    // flash: the page source's PageImage::sha256(), its page count, the pages
    // the pack confirmed, and whether the erase was sent (absent: not known,
    // as for a row written before the store recorded it).
    std::optional<std::string> image_sha256;
    std::optional<std::int64_t> pages;
    std::optional<std::int64_t> pages_confirmed;
    std::optional<bool> erase_begun;
    // flash: the page file's own SHA-256 (PageImage::source_sha256()), when
    // it was checked before the erase, and what against ("fw.pages.sha256",
    // "--sha256": PageImage::checked_against()); absent when none was.
    std::optional<std::string> checked_sha256;
    std::optional<std::string> checked_against;

    // log and lverb: the size of the bytes kept (History::stored_log gives
    // them back) and the records that did not arrive whole.
    std::optional<std::int64_t> log_size;
    std::vector<int> log_missing;
};

// For the last firmware update of a pack (History::last_update) that was
// interrupted, or failed once its erase had begun: "last firmware update
// stopped at page 412 of 1000 on 2026-12-19 14:02; run the update again", the
// page being the first one not confirmed and the time the update's start, in
// local time. One that confirmed every page and failed only at its restart
// reads "last firmware update wrote all 1000 pages on ... but its restart was
// not confirmed: restart the pack and identify it". Nothing for an update
// that completed (the pack not answering after its restart included) or is
// still running.
SERVICEBOOK_EXPORT std::optional<std::string> unfinished_update(const HistoryEntry& update);
// The same for the last update on a port (History::last_update_on_port),
// naming its port and the pack it was of, since the pack now on the port
// may be another: "last firmware update on COM3, of pack VX7K200A0001,
// stopped at page 182 of 300 on ...; run the update again".
SERVICEBOOK_EXPORT std::optional<std::string> unfinished_update_on_port(const HistoryEntry& update);

// What an operation ended with that no procedure report carries.
struct Completion {
    std::optional<std::string> log;  // the downloaded bytes, kept exactly, also when incomplete
    std::vector<int> log_missing;
};

}  // namespace servicebook
