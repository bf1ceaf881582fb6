// SPDX-License-Identifier: Apache-2.0
#include "servicebook/recorded_run.hpp"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "tellwire/errors.hpp"

namespace servicebook {

namespace {

constexpr const char* NOT_IDENTIFIED = "pack not identified";

std::string joined(const std::string& head, const std::string& tail)
{
    return tail.empty() ? head : head + "; " + tail;
}

}  // namespace

RecordedRun::RecordedRun(cellgate::BatteryVxInterface& battery, std::string port, const cellgate::Context& context,
                         Setup setup)
    : battery_(battery), port_(std::move(port)), context_(context), setup_(std::move(setup))
{
}

RecordedRun::~RecordedRun() = default;

void RecordedRun::open_port()
{
    session_.emplace(battery_, port_, setup_.line, context_.stop_check());
}

void RecordedRun::begin(History* history, cellgate::Operation operation,
                        const std::optional<data::BatteryRecord>& identified)
{
    begin_row(history, [this, operation](History& store) { return store.begin(port_, operation); }, operation,
              identified);
}

void RecordedRun::begin_update(History* history, const cellgate::PageImage& image,
                               const std::optional<data::BatteryRecord>& identified)
{
    begin_row(history, [this, &image](History& store) { return store.begin_update(port_, image); },
              cellgate::Operation::FirmwareUpdate, identified);
}

void RecordedRun::begin_row(History* history, const std::function<Recording(History&)>& begin,
                            cellgate::Operation operation, const std::optional<data::BatteryRecord>& identified)
{
    if (history == nullptr)
        return;
    try {
        recording_.emplace(begin(*history));
    } catch (const HistoryError& error) {
        if (setup_.store_failed)
            setup_.store_failed(error);
        throw;
    }
    began_ = true;
    record_id_ = recording_->id();
    context_.observer = &recording_->observer();
    const cellgate::OperationInfo& info = cellgate::operation_info(operation);
    if (identified && !info.reads_identity)
        recording_->identified(*identified);
    else if (!identified && info.identifies_first && !unidentified_)
        identify_for_record(operation);
}

// The pack's identity for its record, read before anything that changes it.
void RecordedRun::identify_for_record(cellgate::Operation operation)
{
    try {
        cellgate::identify(battery_, context_);
        return;
    } catch (const tellwire::Error& error) {
        const std::string why = error.what();
        std::string bootloader_found;
        if (operation == cellgate::Operation::FirmwareUpdate) {
            std::optional<cellgate::BootloaderCheck> bootloader;
            try {
                bootloader = cellgate::read_bootloader(battery_, context_);
            } catch (const tellwire::Error&) {
                // Neither answers: the pack's own failure, told as such below.
            }
            if (bootloader && bootloader->expected) {
                unidentified_ = true;
                recovery_ = "the pack could not be identified (" + why +
                            ") but its bootloader answers: the update goes on to recover it";
                return;
            }
            if (bootloader)
                bootloader_found = "; its bootloader answers " + std::to_string(bootloader->version) + ", not " +
                                   std::to_string(cellgate::EXPECTED_BOOTLOADER);
        }
        // The pack's own failure: the history is not the cause.
        throw tellwire::Error("the pack could not be identified for its service history record (" + why + ")" +
                              bootloader_found + "; nothing that changes it was sent");
    }
}

void RecordedRun::begin_beside(std::function<History*()> opening, cellgate::Operation operation)
{
    const cellgate::OperationInfo& info = cellgate::operation_info(operation);
    if (info.changes_pack)
        throw std::logic_error("only a row of an operation that does not change the pack is begun beside it");
    // Begun at the join, on this thread: a thread started here would wait
    // for the store's opening all the same, since a new thread's start waits
    // for the dynamic loader, which loads the store's driver meanwhile.
    opening_ = std::move(opening);
    beside_operation_ = operation;
    beside_started_ = std::chrono::system_clock::now();
    beside_ = true;
    joined_ = false;
    context_.observer = &told_;
    if (info.identifies_first) {
        identify_for_record(operation);
        join_record();
    }
}

History* RecordedRun::history()
{
    if (opening_) {
        const std::function<History*()> opening = std::exchange(opening_, nullptr);
        try {
            history_ = opening();
        } catch (const HistoryError& error) {
            joined_ = true;  // nothing left to join: the run records nothing
            context_.observer = nullptr;
            if (setup_.store_failed)
                setup_.store_failed(error);
            throw;
        }
        if (history_ == nullptr)
            throw std::logic_error("a row begun beside needs a store");
    }
    return history_;
}

void RecordedRun::join_record()
{
    join(false);
}

void RecordedRun::join(bool at_end)
{
    if (!beside_ || joined_)
        return;
    History* store = history();
    joined_ = true;
    try {
        recording_.emplace(at_end ? store->begin_at_end(port_, beside_operation_, beside_started_)
                                  : store->begin(port_, beside_operation_, beside_started_));
    } catch (const HistoryError& error) {
        context_.observer = nullptr;
        if (setup_.store_failed)
            setup_.store_failed(error);
        throw;
    }
    began_ = !at_end;
    if (began_)
        record_id_ = recording_->id();
    context_.observer = &recording_->observer();
    told_.hand_to(*context_.observer);
}

void RecordedRun::Told::identity_read(const data::BatteryRecord& pack)
{
    keep([pack](cellgate::Observer& observer) { observer.identity_read(pack); });
}

void RecordedRun::Told::about_to_change(const cellgate::Change& change)
{
    // Nothing that changes a pack goes out before its row.
    run_.join_record();
    keep([change](cellgate::Observer& observer) { observer.about_to_change(change); });
}

void RecordedRun::Told::change_not_made(const cellgate::Change& change)
{
    keep([change](cellgate::Observer& observer) { observer.change_not_made(change); });
}

void RecordedRun::Told::pages_confirmed(std::size_t confirmed)
{
    keep([confirmed](cellgate::Observer& observer) { observer.pages_confirmed(confirmed); });
}

void RecordedRun::Told::flash_written()
{
    keep([](cellgate::Observer& observer) { observer.flash_written(); });
}

void RecordedRun::Told::done()
{
    keep([](cellgate::Observer& observer) { observer.done(); });
}

void RecordedRun::Told::keep(std::function<void(cellgate::Observer&)> call)
{
    // Told by a procedure that kept its context from before the join.
    if (run_.recording_) {
        call(run_.recording_->observer());
        return;
    }
    calls_.push_back(std::move(call));
}

void RecordedRun::Told::hand_to(cellgate::Observer& observer)
{
    for (const auto& call : calls_)
        call(observer);
    calls_.clear();
}

void RecordedRun::begin_recovery(History* history, const cellgate::PageImage& image)
{
    unidentified_ = true;
    begin_row(history, [this, &image](History& store) { return store.begin_update(port_, image); },
              cellgate::Operation::FirmwareUpdate, std::nullopt);
}

void RecordedRun::keep_log(const cellgate::LogDownload& download)
{
    completion_.log = download.bytes;
    completion_.log_missing = download.missing;
    log_failure_ = download.missing_text();
}

void RecordedRun::note(std::string message)
{
    note_ = std::move(message);
}

std::string RecordedRun::history_failure(const HistoryError& error) const
{
    const char* what = began_   ? "; the pack was not changed: "
                       : beside_ ? "; the pack was only read: "
                                 : "; nothing was sent to the pack: ";
    return error.what() + std::string(what) + setup_.remedy;
}

std::string RecordedRun::finish(const std::exception_ptr& error)
{
    session_.reset();
    // A row begun beside and not joined by now is written whole, in one commit.
    const bool whole = beside_ && !joined_;
    try {
        join(whole);
    } catch (const HistoryError& caught) {
        return history_failure(caught);
    }
    context_.observer = nullptr;
    if (!recording_)
        return {};
    Outcome outcome = log_failure_.empty() ? Outcome::Ok : Outcome::Failed;
    std::string message = log_failure_.empty() ? note_ : log_failure_;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const HistoryError& caught) {
            if (setup_.store_failed)
                setup_.store_failed(caught);
            outcome = Outcome::Failed;
            message = caught.what();
        } catch (const std::exception& caught) {
            outcome = outcome_of(caught);
            message = caught.what();
        } catch (...) {
            outcome = Outcome::Failed;
            message = "the operation failed for an unknown reason";
        }
    }
    if (unidentified_)
        message = joined(NOT_IDENTIFIED, message);
    std::optional<Recording> recording = std::move(recording_);
    recording_.reset();
    try {
        recording->finish(outcome, message, completion_);
    } catch (const HistoryError& caught) {
        if (setup_.store_failed)
            setup_.store_failed(caught);
        return whole ? history_failure(caught) : unrecorded_outcome(caught);
    }
    if (whole)
        record_id_ = recording->id();
    return {};
}

}  // namespace servicebook
