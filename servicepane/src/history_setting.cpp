// SPDX-License-Identifier: Apache-2.0
// Whether and where the window records: the History tab's setting and store
// (QSettings, over which the command line may decide for one run), the
// store opened off the UI thread, and the hold on the pack while a store
// that should record cannot.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>

#include "frame/config.hpp"
#include "history_access.hpp"
#include "servicepane/history_lines.hpp"
#include "servicepane/history_tab.hpp"
#include "message_boxes.hpp"
#include "path_breaks.hpp"
#include "service_shared.hpp"
#include "servicepane/history_location.hpp"
#include "servicepane/identity_details.hpp"
#include "servicepane/service_window.hpp"

namespace servicepane {

namespace {

const QString RECORD_KEY = QStringLiteral("history/record");
const QString STORE_KEY = QStringLiteral("history/store");

}  // namespace

void ServiceWindow::start_history()
{
    QSettings settings;
    const bool record = !history_options_.off && settings.value(RECORD_KEY, true).toBool();
    const std::string stored = settings.value(STORE_KEY).toString().toStdString();
    const std::string location = history_options_.url.empty() ? stored : history_options_.url;

    shared_->recording = record;
    history_tab->check_record_history()->setChecked(record);
    if (history_options_.off) {
        history_tab->check_record_history()->setEnabled(false);
        history_tab->check_record_history()->setToolTip(QStringLiteral("Nothing is recorded in this run (--no-history)."));
        history_tab->edit_history_store()->setEnabled(false);
        history_tab->button_history_store()->setEnabled(false);
    }
    history_tab->edit_history_store()->setText(QString::fromStdString(location));
    if (!history_options_.url.empty()) {
        history_tab->edit_history_store()->setEnabled(false);
        history_tab->button_history_store()->setEnabled(false);
        history_tab->edit_history_store()->setToolTip(QStringLiteral("Chosen for this run (--history-url)."));
    }
    QObject::connect(history_tab->check_record_history(), &QCheckBox::toggled, shared_receiver(), [this](bool on) {
        shared_->recording = on;
        if (!history_options_.off)
            QSettings().setValue(RECORD_KEY, on);
        refresh_history_state();
    });
    // --no-history touches no store: neither its file nor its server. The
    // technician's Stop ends an operation's wait for the store as it ends
    // its wait for the pack; the history's thread may outlive the window.
    shared_->history = std::make_shared<HistoryAccess>(
        history_options_.off ? std::nullopt : std::optional<std::string>(location),
        servicebook::History::Client{"packwarden", PACKWARDEN_VERSION},
        [shared = std::weak_ptr<detail::ServiceShared>(shared_)] {
            const std::shared_ptr<detail::ServiceShared> held = shared.lock();
            return held && held->stop.load();
        });
}

void ServiceWindow::use_history_store()
{
    if (!history_options_.url.empty())
        return;
    const std::string location = history_tab->edit_history_store()->text().trimmed().toStdString();
    if (const std::optional<std::string> refused = refused_history_location(location)) {
        show_info(root, QStringLiteral("This store is not kept."), QString::fromStdString(*refused));
        return;
    }
    QSettings().setValue(STORE_KEY, QString::fromStdString(location));
    shared_->history->reopen(location);
    reload_history();
}

void ServiceWindow::retry_history()
{
    shared_->history->reopen();
    reload_history();
}

bool ServiceWindow::history_blocks() const
{
    return shared_->recording && shared_->history->state().failed;
}

void ServiceWindow::refresh_history_state()
{
    const HistoryState state = shared_->history->state();
    const QString store = QString::fromStdString(state.store);
    const bool blocked = history_blocks();
    QString problem;
    if (blocked) {
        problem =
            state.phase == HistoryState::Phase::Opening
                ? QStringLiteral("Opening the service history %1 again; nothing is sent to the pack until it can record.").arg(store)
                : QStringLiteral("The service history %1 cannot be used (%2). Nothing is sent to the pack while it "
                                 "cannot record: turn off recording in the History tab, or mend the store and click "
                                 "Try Again.")
                      .arg(store, QString::fromStdString(state.reason));
    } else if (!state.lost.empty()) {
        problem = QString::fromStdString(state.lost);
    }
    identity->history_lines->show_problem(problem, blocked, state.phase != HistoryState::Phase::Opening);

    // The identification window's lock holds Identify and "R" off; an
    // operation that runs holds it too, and lets go of it when it ends.
    if (!pack_state_.job())
        lock_identify = blocked;
    if (blocked) {
        button_identify->setEnabled(false);
        button_refresh->setEnabled(false);
    }

    history_tab->refresh_buttons();

    QString about;
    switch (state.phase) {
    case HistoryState::Phase::Opening: about = QStringLiteral("Opening the service history..."); break;
    case HistoryState::Phase::Failed:
        about = QStringLiteral("The service history cannot be read: %1.").arg(QString::fromStdString(state.reason));
        break;
    case HistoryState::Phase::Off:
        about = QStringLiteral("Nothing is recorded or read in this run (--no-history).");
        break;
    case HistoryState::Phase::Open:
        about = shared_->recording
                    ? QStringLiteral("Recording in %1.").arg(with_breaks_at_separators(store))
                    : QStringLiteral("Not recording; the records of %1 are shown.").arg(with_breaks_at_separators(store));
        break;
    }
    history_tab->tell_state(about);
}

void ServiceWindow::record_lost(const QString& message)
{
    show_info(root, QStringLiteral("The operation's service history record is incomplete."),
              message);  // the window may be gone once it returns
}

void ServiceWindow::close_history(bool may_wait)
{
    if (const std::shared_ptr<std::optional<servicebook::Recording>> slot = std::move(identification_record_)) {
        shared_->history->post([slot](const std::shared_ptr<servicebook::History>&) {
            try {
                if (*slot)
                    (*slot)->finish(servicebook::Outcome::Interrupted, "the window was closed during the identification");
            } catch (const servicebook::HistoryError&) {
                // Left to read as interrupted all the same.
            }
            slot->reset();
        });
    }
    // A record's outcome takes a commit; a server that does not answer is not
    // waited for beyond the time of one exchange.
    shared_->history->close(may_wait ? std::chrono::milliseconds(static_cast<long long>(config::TIMEOUT * 1000) + 1000)
                                     : std::chrono::milliseconds(0));
}

}  // namespace servicepane
