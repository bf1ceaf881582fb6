// SPDX-License-Identifier: Apache-2.0
#include "servicebook/recorded_run.hpp"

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
    session_.emplace(battery_, port_, context_.cancel);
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
    context_.observer = &recording_->observer();
    const cellgate::OperationInfo& info = cellgate::operation_info(operation);
    if (identified && !info.reads_identity)
        recording_->identified(*identified);
    else if (!identified && info.identifies_first)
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
        if (operation == cellgate::Operation::FirmwareUpdate) {
            std::optional<std::int64_t> bootloader;
            try {
                bootloader = cellgate::read_bootloader(battery_, context_);
            } catch (const tellwire::Error&) {
                // Neither answers: the pack's own failure, told as such below.
            }
            if (bootloader == cellgate::EXPECTED_BOOTLOADER) {
                unidentified_ = true;
                recovery_ = "the pack could not be identified (" + why +
                            ") but its bootloader answers: the update goes on to recover it";
                return;
            }
        }
        // The pack's own failure: the history is not the cause.
        throw tellwire::Error("the pack could not be identified for its service history record (" + why +
                              "); nothing that changes it was sent");
    }
}

void RecordedRun::begin_recovery(History* history, const cellgate::PageImage& image)
{
    unidentified_ = true;
    begin_row(history, [this, &image](History& store) { return store.begin_update(port_, image); },
              cellgate::Operation::FirmwareUpdate, std::nullopt);
}

std::optional<std::int64_t> RecordedRun::record_id() const
{
    return recording_ ? std::optional(recording_->id()) : std::nullopt;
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
    const char* what = began_ ? "; the pack was not changed: " : "; nothing was sent to the pack: ";
    return error.what() + std::string(what) + setup_.remedy;
}

std::string RecordedRun::finish(const std::exception_ptr& error)
{
    session_.reset();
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
        return unrecorded_outcome(caught);
    }
    return {};
}

}  // namespace servicebook
