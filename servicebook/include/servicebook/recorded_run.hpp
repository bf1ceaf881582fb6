// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cellgate/battery_vx_interface.hpp"
#include "cellgate/operations.hpp"
#include "cellgate/page_image.hpp"
#include "cellgate/port_session.hpp"
#include "cellgate/procedures.hpp"
#include "cellgate/progress.hpp"
#include "frame/battery_data.hpp"
#include "servicebook/history.hpp"
#include "servicebook/servicebook_export.h"

namespace servicebook {

// One operation on one port as every front end runs it: the port opened,
// the row begun before the pack is asked anything, the procedures run with
// the record's observer, and the outcome written once the port is let go.
// Begun without a history, the same run records nothing.
//
// Made, used and finished on the one thread that runs the operation.
class SERVICEBOOK_EXPORT RecordedRun {
public:
    struct Setup {
        // Ends the texts of failures the history caused: how the technician
        // works on without it ("run with --no-history to work without
        // recording").
        std::string remedy;
        // Told of every HistoryError the run meets, its outcome's included.
        std::function<void(const HistoryError&)> store_failed{};
        // The port's line settings: config's as they stand when the run is made.
        config::LineSettings line = config::line_settings();
    };

    // `context` carries the caller's progress and stop request; the run adds
    // the record's observer to it.
    RecordedRun(cellgate::BatteryVxInterface& battery, std::string port, const cellgate::Context& context,
                Setup setup);
    ~RecordedRun();
    RecordedRun(const RecordedRun&) = delete;
    RecordedRun& operator=(const RecordedRun&) = delete;

    // Opens the port for the rest of the run. Its errors pass unchanged, and
    // nothing is recorded for a port that cannot be opened.
    void open_port();

    // Begins the row of `operation` (begin_update: of an update of `image`)
    // in `history`, or nothing when it is null; a store that cannot take it
    // throws HistoryError, with nothing sent.
    // The row names `identified`, the pack as the caller read it on this
    // port, unless the operation reads the identity itself. An operation
    // whose record must name the pack, and that was given none, identifies
    // it next: a pack that does not answer fails with "the pack could not be
    // identified for its service history record (<why>); nothing that
    // changes it was sent", of the failure's own type. Sends nothing more.
    //
    // An update is the exception: a pack whose firmware is gone answers
    // only its bootloader, and an update is what it needs. When its
    // identification fails and R5 then answers the expected bootloader, the
    // run goes on as begin_recovery's, and recovery() says so.
    void begin(History* history, cellgate::Operation operation,
               const std::optional<data::BatteryRecord>& identified = {});
    void begin_update(History* history, const cellgate::PageImage& image,
                      const std::optional<data::BatteryRecord>& identified = {});

    // For `operation`, one that does not change the pack: lets the pack be
    // asked at once and begins the row when it is joined, in the store that
    // `opening` gives then (it may wait for it, and throw its HistoryError),
    // so that a whole process opens the store beside the line instead of
    // before it. The row starts at this call. What the procedures tell the
    // record meanwhile is kept and handed to the row when it is joined; a
    // change they announced would wait for the row first. An operation whose
    // record must name the pack identifies it next, as begin() does, and
    // joins its row then, before anything else is asked.
    void begin_beside(std::function<History*()> opening, cellgate::Operation operation);
    // Waits for the row begun beside, when one is still to be joined.
    // Throws the HistoryError of a store that could not be opened or could
    // not take the row; then nothing is recorded, and history_failure()
    // says "the pack was only read". A row not joined before finish() is
    // written whole there, in one commit.
    void join_record();
    // The store of the row begun beside: waits for it to open, without
    // beginning the row, and throws its HistoryError as join_record() does.
    History* history();

    // The update of a pack that could not be identified: the row names the
    // port and "pack not identified", and takes the pack's identity from
    // the update's closing identification. Sends nothing.
    void begin_recovery(History* history, const cellgate::PageImage& image);
    // For a run that went on as a recovery after its identification failed:
    // "the pack could not be identified (<why>) but its bootloader answers:
    // the update goes on to recover it". Empty otherwise.
    const std::string& recovery() const { return recovery_; }

    // The context for every procedure of the run: the caller's, with the
    // record's observer once the row is begun.
    const cellgate::Context& context() const { return context_; }
    cellgate::BatteryVxInterface& battery() const { return battery_; }
    const std::string& port() const { return port_; }
    // The row's id, once begun; for a row written whole, once finished.
    std::optional<std::int64_t> record_id() const { return record_id_; }

    // The downloaded bytes and missing records go into the record; an
    // incomplete log is recorded as failed, with what did arrive.
    void keep_log(const cellgate::LogDownload& download);
    // The record's message for an operation that ended well without doing
    // what it was started for (an update declined after its check).
    void note(std::string message);

    // What to tell of `error`, a failure of the store that ended the run:
    // "<error>; nothing was sent to the pack: <remedy>" when its row could
    // not be begun, "<error>; the pack was only read: <remedy>" when its row
    // begun beside could not be, "<error>; the pack was not changed: <remedy>" when the
    // store failed before a change (a change is never sent before the store
    // has taken what must come before it).
    std::string history_failure(const HistoryError& error) const;

    // Lets the port go, then writes the outcome of the run that ended with
    // `error` (null: it ended well): interrupted for Cancelled, failed for
    // any other error and for a log kept incomplete, else ok. Returns what
    // to tell when the record could not be completed (unrecorded_outcome);
    // empty when it was, or when nothing was recorded. Once.
    std::string finish(const std::exception_ptr& error);

private:
    // The record's observer while a row begun beside is not joined: keeps
    // what the procedures tell, in order, for the row.
    class Told : public cellgate::Observer {
    public:
        explicit Told(RecordedRun& run) : run_(run) {}
        void identity_read(const data::BatteryRecord& pack) override;
        void about_to_change(const cellgate::Change& change) override;
        void change_not_made(const cellgate::Change& change) override;
        void pages_confirmed(std::size_t confirmed) override;
        void flash_written() override;
        void done() override;
        // Hands everything kept to `observer`, in the order it was told.
        void hand_to(cellgate::Observer& observer);

    private:
        // To the row once it is joined, else kept.
        void keep(std::function<void(cellgate::Observer&)> call);

        RecordedRun& run_;
        std::vector<std::function<void(cellgate::Observer&)>> calls_;
    };
    void begin_row(History* history, const std::function<Recording(History&)>& begin, cellgate::Operation operation,
                   const std::optional<data::BatteryRecord>& identified);
    void identify_for_record(cellgate::Operation operation);
    // Begins the row begun beside: at its end, written whole by finish.
    void join(bool at_end);

    cellgate::BatteryVxInterface& battery_;
    std::string port_;
    cellgate::Context context_;
    Setup setup_;
    std::optional<cellgate::PortSession> session_;
    std::optional<Recording> recording_;
    bool began_ = false;  // a row was begun, whatever became of it
    Completion completion_;
    std::string log_failure_;
    std::string note_;
    bool unidentified_ = false;  // the row's pack is not known: a recovery
    std::string recovery_;
    Told told_{*this};
    std::optional<std::int64_t> record_id_;
    bool beside_ = false;  // the row is begun beside the pack's exchanges
    bool joined_ = false;  // and no longer waits to be
    std::function<History*()> opening_;  // its store, until asked for
    History* history_ = nullptr;        // then
    cellgate::Operation beside_operation_ = cellgate::Operation::Identify;
    HistoryTime beside_started_;
};

}  // namespace servicebook
