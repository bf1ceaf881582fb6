// SPDX-License-Identifier: Apache-2.0
// The identification's service history record. The identification itself
// is the identification window's, on its own worker, and goes unchanged: its
// row is begun on the history thread at the click, and completed there once
// the window sees it end, with the identity read or what stopped it.
#include <QComboBox>

#include "history_access.hpp"
#include "service_shared.hpp"
#include "servicepane/service_window.hpp"

namespace servicepane {

void ServiceWindow::record_identification_start()
{
    identification_record_.reset();
    shared_->history->clear_lost();
    if (!shared_->recording)
        return;
    auto slot = std::make_shared<std::optional<servicebook::Recording>>();
    identification_record_ = slot;
    shared_->history->post([shared = shared_, slot, port = dropdown->currentText().toStdString()](
                               const std::shared_ptr<servicebook::History>& history) {
        if (!history)
            return;  // the store's state is shown instead
        try {
            slot->emplace(history->begin(port, cellgate::Operation::Identify));
        } catch (const servicebook::HistoryError& error) {
            shared->history->broken(error);
            shared->history->note_lost(std::string("The identification was not recorded (") + error.what() + ").");
        }
    });
}

void ServiceWindow::record_identification_end()
{
    if (const std::shared_ptr<std::optional<servicebook::Recording>> slot = std::move(identification_record_)) {
        const data::BatteryRecord record = battery.snapshot();
        const std::string failure = identification_failure();
        shared_->history->post([shared = shared_, slot, record, failure](const std::shared_ptr<servicebook::History>&) {
            if (!*slot)
                return;
            try {
                if (failure.empty()) {
                    (*slot)->identified(record);
                    (*slot)->finish(servicebook::Outcome::Ok);
                } else {
                    (*slot)->finish(servicebook::Outcome::Failed, failure);
                }
            } catch (const servicebook::HistoryError& error) {
                shared->history->broken(error);
                const std::string told = servicebook::unrecorded_outcome(error);
                shared->history->note_lost("For the identification, " + told + ".");
            }
            slot->reset();  // on this thread, as every call to the store
        });
    }
    reload_history();
}

}  // namespace servicepane
