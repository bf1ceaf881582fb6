// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

#include "cellgate/battery_vx_interface.hpp"
#include "cellgate/operations.hpp"
#include "cellgate/page_image.hpp"
#include "cellgate/procedures.hpp"
#include "cellgate/progress.hpp"
#include "servicebook/history.hpp"
#include "servicebook/recorded_run.hpp"
#include "servicepane/operation.hpp"
#include "pack_facts.hpp"

namespace servicepane {

class HistoryAccess;
namespace detail {
struct ServiceShared;
}

// What an operation's body has on its worker thread: the battery interface,
// the port to open, the context that carries its progress to the window and
// its stop request, the operation's service history record, and the way to
// the window.
class Worker {
public:
    // `history`: where the operation is recorded; null when it is not.
    Worker(std::shared_ptr<detail::ServiceShared> shared, std::string port, std::shared_ptr<HistoryAccess> history);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    cellgate::BatteryVxInterface& link() const;
    const std::string& port() const { return run_.port(); }
    // Tells the procedures' doings to the window and, once the row is
    // begun, to the record.
    const cellgate::Context& context() const { return context_; }

    // Opens the operation's port, for the rest of the body. While recording,
    // then begins its row, so that a store that cannot take it costs the
    // pack nothing (it throws then, with nothing sent), and names in it the
    // pack the window identified. Sends nothing itself. Once per operation.
    void open_port(cellgate::Operation operation);
    // The same for a firmware update of `image`.
    void open_port(const cellgate::PageImage& image);
    // The same for an update of `image` to a pack that could not be
    // identified: its row names the port and that the pack is not known, and
    // takes the identity the update's closing identification reads.
    void open_port_for_recovery(const cellgate::PageImage& image);

    // The downloaded bytes and missing records go into the record; an
    // incomplete log is recorded as failed, as vx7k records it, though the
    // window shows what did arrive.
    void keep_log(const cellgate::LogDownload& download) { run_.keep_log(download); }
    // Hands a log record just received to the window, which shows it with
    // its next refresh; waits for nothing.
    void show_record(std::string_view bytes);
    // The record's message for an operation that ended well without doing
    // what it was started for (an update declined after its check).
    void note(std::string message) { run_.note(std::move(message)); }
    // A fact the technician must see in a box once the operation has ended,
    // its port let go and its record written (an update that completed but
    // whose pack did not answer after its restart).
    void tell_at_end(QString text) { told_at_end_ = std::move(text); }

    // What the window tells of a failure of the store that ended the body.
    std::string history_failure(const servicebook::HistoryError& error) const { return run_.history_failure(error); }

    // Runs `operation` on the UI thread while the window exists, and waits
    // for it: the tabs it may touch live as long as the window. Throws
    // identpane::WindowGone when the window is gone. `operation` must not
    // use the window after a modal dialog of its own has returned.
    void on_window(std::function<void()> operation);

    // Asks the technician on the UI thread; false when declined or when the
    // window is gone.
    bool confirm(const QString& title, const QString& text, const QString& accept);

    // Runs `body` on a new thread as the operation that the window has just
    // begun, recorded while the window records, shows its failure, hands the
    // end to the window and clears the working state as its last step. On
    // the UI thread.
    static void start(std::shared_ptr<detail::ServiceShared> shared, Operation operation, std::string port,
                      std::function<void(Worker&)> body);

private:
    // The store to record in: null while not recording. Throws the
    // HistoryError of a store that could not be opened.
    servicebook::History* store();
    // Lets the port go and completes the record with how the body ended;
    // a record that could not be completed is told in the text returned.
    std::string end(const std::exception_ptr& error);

    std::shared_ptr<detail::ServiceShared> shared_;
    std::shared_ptr<HistoryAccess> history_;
    std::shared_ptr<servicebook::History> store_;  // held while the run records into it
    servicebook::RecordedRun run_;
    ToldToWindow told_;
    cellgate::Context context_;  // the run's, with told_ as its observer
    QString told_at_end_;
};

}  // namespace servicepane
