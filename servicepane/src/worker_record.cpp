// SPDX-License-Identifier: Apache-2.0
// How an operation of the window is kept in the service history: its row
// begun before the pack is asked anything, naming the pack the window
// identified, the procedures followed into it, and its outcome written once
// the port is let go.
#include <utility>

#include "history_access.hpp"
#include "identpane/ui_handoff.hpp"
#include "service_shared.hpp"
#include "tellwire/errors.hpp"
#include "worker.hpp"

namespace servicepane {

namespace {

// The record names the pack as the window identified it: an operation
// starts only on a pack identified on this port, whose port has not gone
// away since, and it is the pack the technician saw and confirmed. Reading it
// again would add six exchanges to every operation and change what the
// window sends. The address change reads the identity itself, and its record
// takes that reading, with the address before the change.
bool names_identified_pack(cellgate::Operation operation)
{
    return operation != cellgate::Operation::SetAddress;
}

}  // namespace

const cellgate::Context& Worker::context() const
{
    return watch_ ? watch_->context() : context_;
}

void Worker::open_port(cellgate::Operation operation)
{
    begin_record([this, operation](servicebook::History& history) { return history.begin(port_, operation); });
    open_session(names_identified_pack(operation));
}

void Worker::open_port(const cellgate::PageImage& image)
{
    begin_record([this, &image](servicebook::History& history) { return history.begin_update(port_, image); });
    open_session(true);
}

void Worker::begin_record(const std::function<servicebook::Recording(servicebook::History&)>& begin)
{
    if (!history_)
        return;
    try {
        recording_.emplace(begin(*history_->get()));
    } catch (const servicebook::HistoryError& error) {
        history_->broken(error);
        throw tellwire::Error(std::string(error.what()) +
                                 "; nothing was sent to the pack: turn off recording in the History tab, or mend "
                                 "the store, and start the operation again");
    }
}

void Worker::open_session(bool name_identified_pack)
{
    session_.emplace(link(), port_, context_.cancel);
    if (!recording_)
        return;
    if (name_identified_pack)
        recording_->identified(shared_->battery.snapshot());
    watch_.emplace(*recording_, link(), context_);
}

void Worker::keep_log(const cellgate::LogDownload& download)
{
    completion_.log = download.bytes;
    completion_.log_missing = download.missing;
    log_failure_ = download.missing_text();
}

void Worker::note(std::string message)
{
    note_ = std::move(message);
}

std::string Worker::end(const std::exception_ptr& error)
{
    watch_.reset();
    session_.reset();
    if (!recording_)
        return {};
    servicebook::Outcome outcome = log_failure_.empty() ? servicebook::Outcome::Ok : servicebook::Outcome::Failed;
    std::string message = log_failure_.empty() ? note_ : log_failure_;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const servicebook::HistoryError& caught) {
            history_->broken(caught);
            outcome = servicebook::Outcome::Failed;
            message = caught.what();
        } catch (const std::exception& caught) {
            outcome = servicebook::outcome_of(caught);
            message = caught.what();
        } catch (const identpane::WindowGone&) {
            // Only a window's part comes after the procedure: it ended as recorded so far.
        } catch (...) {
            outcome = servicebook::Outcome::Failed;
            message = "the operation failed for an unknown reason";
        }
    }
    try {
        recording_->finish(outcome, message, completion_);
    } catch (const servicebook::HistoryError& caught) {
        history_->broken(caught);
        return servicebook::unrecorded_outcome(caught);
    }
    return {};
}

}  // namespace servicepane
