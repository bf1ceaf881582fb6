// SPDX-License-Identifier: Apache-2.0
#include "recording.hpp"

#include <chrono>
#include <utility>

#include "journal.hpp"
#include "rows.hpp"
#include "tellwire/text.hpp"

namespace servicebook {

namespace {

// An outcome that no store and no journal could take, told whole so that
// the technician can keep it: "record 17 (flash) ended ok; 300 pages
// confirmed; the erase was sent; pack VX7K200A0001 (BMS ..., unit 1,
// firmware mcu_app_1234)".
std::string outcome_in_words(std::int64_t id, cellgate::Operation operation, const detail::FinishedRow& row)
{
    std::string words = "record " + std::to_string(id) + " (" + std::string(operation_name(operation)) + ") ended " +
                        std::string(outcome_name(row.outcome));
    if (!row.message.empty())
        words += " (" + tellwire::escape_for_display(row.message) + ")";
    if (row.pages_confirmed)
        words += "; " + std::to_string(*row.pages_confirmed) + " pages confirmed";
    if (row.erase_begun)
        words += *row.erase_begun ? "; the erase was sent" : "; no erase was sent";
    if (row.address_before)
        words += "; unit address " + std::to_string(*row.address_before) + " before";
    if (row.address_after)
        words += ", " + std::to_string(*row.address_after) + " after";
    if (row.log)
        words += "; a log of " + std::to_string(row.log->size()) + " bytes";
    if (row.pack)
        words += "; pack " + tellwire::escape_for_display(row.pack->serial_number) + " (BMS " +
                 tellwire::escape_for_display(row.pack->bms_version) + ", unit " +
                 std::to_string(row.pack->unit_id) + ", firmware " +
                 tellwire::escape_for_display(row.pack->firmware_version) + ")";
    return words;
}

}  // namespace

void Recording::State::identity_read(const data::BatteryRecord& read)
{
    {
        const std::lock_guard lock(guard);
        if (finished)
            return;
        if (pack) {
            // The identification after an address change's restart.
            if (address_written)
                address_after = read.unit_id;
            return;  // the first identification is the pack's identity as found
        }
        pack = read;
        if (operation == cellgate::Operation::SetAddress)
            address_before = read.unit_id;
        if (unwritten)
            return;
    }
    // Made durable, with whatever else must be, before the pack is changed.
    store->write_later([row = id, read](detail::Transaction& t) { detail::write_identity(t, row, read); });
}

void Recording::State::about_to_change(const cellgate::Change& change)
{
    if (unwritten)
        throw std::logic_error("an operation recorded at its end does not change the pack");
    std::optional<data::BatteryRecord> known;
    {
        const std::lock_guard lock(guard);
        known = pack;
    }
    const bool erase = change.kind == cellgate::Change::Kind::Erase;
    store->write(
        [row = id, &known, erase](detail::Transaction& t) {
            if (known)
                detail::write_identity(t, row, *known);
            if (erase)
                detail::write_erase_begun(t, row, true);
        },
        true);
    // Only once the store has it: a store that fails here ends the procedure
    // before the change goes out.
    const std::lock_guard lock(guard);
    if (change.kind == cellgate::Change::Kind::Address)
        address_written = true;
    if (erase)
        erase_sent = true;
}

void Recording::State::change_not_made(const cellgate::Change& change)
{
    // What was made durable stays, read as "may have begun" should the
    // program die now; the outcome says what was really sent.
    const std::lock_guard lock(guard);
    if (change.kind == cellgate::Change::Kind::Address)
        address_written = false;
    if (change.kind == cellgate::Change::Kind::Erase)
        erase_sent = false;
}

void Recording::State::pages_confirmed(std::size_t confirmed)
{
    const auto count = static_cast<std::int64_t>(confirmed);
    {
        const std::lock_guard lock(guard);
        confirmed_pages = count;
    }
    queue_pages(count);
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
    if (!finished && !state_->unwritten)
        state_->store->read_later([row = state_->id](detail::Connection& c) {
            // Known gone at once, not only once its heartbeat is old.
            try {
                detail::clear_heartbeat(c, row);
            } catch (const HistoryError&) {
            }
            c.release_run(row);
        });
}

std::int64_t Recording::id() const
{
    return state_->id;
}

void Recording::identified(const data::BatteryRecord& pack)
{
    state_->identity_read(pack);
}

cellgate::Observer& Recording::observer()
{
    return *state_;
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
        row.pages_confirmed = state_->confirmed_pages;
        if (state_->operation == cellgate::Operation::FirmwareUpdate)
            row.erase_begun = state_->erase_sent;
    }
    row.ended_at = detail::milliseconds_of(std::chrono::system_clock::now());
    row.outcome = outcome;
    row.message = message;
    row.log = completion.log;
    row.log_missing = completion.log_missing;
    if (state_->unwritten) {
        finish_whole(row);
        return;
    }
    const std::int64_t id = state_->id;
    // What changed a pack must outlast a power cut. A look at a pack, a
    // downloaded log included (the pack still holds it), goes to the disk
    // with the next sync or the store's checkpoint, without a wait of its own.
    const bool synced = cellgate::operation_info(state_->operation).changes_pack;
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
        const std::string not_kept = detail::keep_outcome(journal, {.store = state_->store->identity(),
                                                                    .spelling = state_->store->spelling(),
                                                                    .id = id,
                                                                    .started_at = state_->started_at,
                                                                    .row = row});
        if (not_kept.empty())
            throw OutcomeNotRecorded(error, journal);
        throw OutcomeNotRecorded(error, {}, not_kept, outcome_in_words(id, state_->operation, row));
    }
}

void Recording::finish_whole(const detail::FinishedRow& row)
{
    // One commit, without a sync: a look at a pack goes to the disk with the
    // next sync or the store's checkpoint. A store that cannot take it has
    // nothing of the operation, and there is no row to complete later. Not
    // tried again on a connection lost during it: its commit may have gone
    // in, and the row would be there twice.
    std::int64_t id = 0;
    state_->store->write(
        [this, &row, &id](detail::Transaction& t) {
            const std::int64_t inserted = detail::insert_finished(t, *state_->unwritten, row);
            t.on_commit([&id, inserted] { id = inserted; });
        },
        false);
    state_->id = id;
}

}  // namespace servicebook
