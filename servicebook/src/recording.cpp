// SPDX-License-Identifier: Apache-2.0
#include "recording.hpp"

#include <chrono>
#include <utility>

#include "journal.hpp"
#include "rows.hpp"

namespace servicebook {

namespace {

bool changes_pack(cellgate::Operation operation)
{
    switch (operation) {
    case cellgate::Operation::SetAddress:
    case cellgate::Operation::FirmwareUpdate:
    case cellgate::Operation::ActToFlash:
    case cellgate::Operation::Reset:
    case cellgate::Operation::InitSoc:
    case cellgate::Operation::InitCounter:
        return true;
    default:
        return false;
    }
}

}  // namespace

void Recording::State::record_identity(const data::BatteryRecord& read)
{
    {
        const std::lock_guard lock(guard);
        if (finished || pack)
            return;  // the first identification is the pack's identity as found
        pack = read;
        if (operation == cellgate::Operation::SetAddress)
            address_before = read.unit_id;
    }
    // Made durable, with whatever else must be, before the pack is changed.
    store->write_later([row = id, read](detail::Transaction& t) { detail::write_identity(t, row, read); });
}

void Recording::State::about_to_change()
{
    std::optional<data::BatteryRecord> known;
    {
        const std::lock_guard lock(guard);
        known = pack;
    }
    const bool update = operation == cellgate::Operation::FirmwareUpdate;
    store->write(
        [row = id, &known, update](detail::Transaction& t) {
            if (known)
                detail::write_identity(t, row, *known);
            if (update)
                detail::write_erase_begun(t, row, true);
        },
        true);
}

void Recording::State::queue_pages(std::int64_t confirmed)
{
    {
        const std::lock_guard lock(pages->guard);
        pages->latest = confirmed;
        if (pages->queued)
            return;  // the write already queued takes this count too
        pages->queued = true;
    }
    store->write_later([shared = pages](detail::Transaction& t) {
        std::int64_t latest = 0;
        {
            const std::lock_guard lock(shared->guard);
            shared->queued = false;
            latest = shared->latest;
        }
        detail::write_pages_confirmed(t, shared->id, latest);
    });
}

void Recording::State::follow(const cellgate::Progress& progress, const cellgate::BatteryVxInterface& battery)
{
    const bool done = progress.total && progress.done == *progress.total;
    switch (progress.phase) {
    case cellgate::Phase::Identify: {
        if (!done)
            return;
        const data::BatteryRecord read = battery.battery.snapshot();
        {
            const std::lock_guard lock(guard);
            if (pack) {
                // The identification after an address change's restart.
                if (operation == cellgate::Operation::SetAddress && address_written)
                    address_after = read.unit_id;
                return;
            }
        }
        record_identity(read);
        return;
    }
    case cellgate::Phase::Address:
        if (progress.done == 0 && operation == cellgate::Operation::SetAddress) {
            about_to_change();  // the address write comes next
        } else if (done) {
            const std::lock_guard lock(guard);
            address_written = true;
        }
        return;
    case cellgate::Phase::Maintenance:
        if (progress.done == 0)
            about_to_change();  // the command comes next
        return;
    case cellgate::Phase::Bootloader:
        if (operation != cellgate::Operation::FirmwareUpdate)
            return;
        {
            // Asked anew by each update_firmware, a dry run's included: only
            // the line after the last answer can be the erase.
            const std::lock_guard lock(guard);
            bootloader_read = done;
        }
        if (!done)
            return;
        // An update sends its erase next, unless its bootloader refuses it
        // or it is a dry run: from here the pack may be changed, and the
        // store must say so should the power go.
        about_to_change();
        return;
    case cellgate::Phase::Erase:
    case cellgate::Phase::Reset: {
        const std::lock_guard lock(guard);
        erase_sent = true;
        return;
    }
    case cellgate::Phase::Write: {
        {
            const std::lock_guard lock(guard);
            erase_sent = true;
            pages_confirmed = static_cast<std::int64_t>(progress.done);
        }
        queue_pages(static_cast<std::int64_t>(progress.done));
        return;
    }
    default:
        return;
    }
}

void Recording::State::command_going_out()
{
    // update_firmware asks for the bootloader first; the next line it sends
    // is the erase.
    const std::lock_guard lock(guard);
    if (bootloader_read)
        erase_sent = true;
}

Recording::Recording(std::unique_ptr<State> state) : state_(std::move(state)) {}
Recording::Recording(Recording&&) noexcept = default;
Recording& Recording::operator=(Recording&&) noexcept = default;

Recording::~Recording()
{
    if (!state_)
        return;
    bool finished = false;
    {
        const std::lock_guard lock(state_->guard);
        finished = state_->finished;
    }
    if (!finished)
        state_->store->read_later([row = state_->id](detail::Connection& c) { c.release_run(row); });
}

std::int64_t Recording::id() const
{
    return state_->id;
}

void Recording::identified(const data::BatteryRecord& pack)
{
    state_->record_identity(pack);
}

void Recording::finish(Outcome outcome, const std::string& message, const Completion& completion)
{
    detail::FinishedRow row;
    {
        const std::lock_guard lock(state_->guard);
        if (state_->finished)
            throw std::logic_error("a recording is finished once");
        state_->finished = true;
        row.pack = state_->pack;
        row.address_before = state_->address_before;
        row.address_after = state_->address_after;
        row.pages_confirmed = state_->pages_confirmed;
        if (state_->operation == cellgate::Operation::FirmwareUpdate)
            row.erase_begun = state_->erase_sent;
    }
    row.ended_at = detail::milliseconds_of(std::chrono::system_clock::now());
    row.outcome = outcome;
    row.message = message;
    row.log = completion.log;
    row.log_missing = completion.log_missing;
    const std::int64_t id = state_->id;
    // What changed a pack must outlast a power cut. A look at a pack, a
    // downloaded log included (the pack still holds it), goes to the disk
    // with the next sync or the store's checkpoint, without a wait of its own.
    const bool synced = changes_pack(state_->operation);
    try {
        state_->store->write(
            [id, &row](detail::Transaction& t) {
                detail::write_finished(t, id, row);
                t.on_commit([&t, id] { t.connection.release_run(id); });
            },
            synced, true);
    } catch (const HistoryError& error) {
        state_->store->read_later([id](detail::Connection& c) { c.release_run(id); });
        const std::string journal = detail::journal_location();
        const bool kept = detail::keep_outcome(
            journal, {.store = state_->store->identity(), .id = id, .started_at = state_->started_at, .row = row});
        throw OutcomeNotRecorded(error, kept ? journal : std::string());
    }
}

HistoryWatch::HistoryWatch(Recording& recording, cellgate::BatteryVxInterface& battery, const cellgate::Context& context)
    : battery_(battery)
{
    Recording::State* state = recording.state_.get();
    previous_ = battery_.set_cancel_check({});
    battery_.set_cancel_check([state, previous = previous_] {
        const bool stop = previous && previous();
        if (!stop)
            state->command_going_out();
        return stop;
    });
    context_.cancel = context.cancel;
    context_.progress = [this, state, inner = context.progress](const cellgate::Progress& progress) {
        state->follow(progress, battery_);
        if (inner)
            inner(progress);
    };
}

HistoryWatch::~HistoryWatch()
{
    battery_.set_cancel_check(std::move(previous_));
}

}  // namespace servicebook
