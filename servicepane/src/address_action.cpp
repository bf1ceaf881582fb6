// SPDX-License-Identifier: Apache-2.0
// The address change: checked and confirmed on the UI thread, then stored
// and read back on a worker.
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>

#include "servicebook/history.hpp"
#include "message_boxes.hpp"
#include "servicepane/service_window.hpp"
#include "worker.hpp"

namespace servicepane {

void ServiceWindow::start_address_change()
{
    if (!service_enabled())
        return;
    std::int64_t unit_id = 0;
    const QString typed = edit_unit_id->text().trimmed();
    try {
        unit_id = cellgate::parse_whole_number(typed.toStdString(), 0, cellgate::MAX_UNIT_ID, "the unit address");
    } catch (const std::exception& error) {
        // The parser quotes what it was given; of an empty field it would
        // say nothing, and its sentence would stop short.
        QString text = QString::fromStdString(error.what());
        if (typed.isEmpty())
            text = QStringLiteral("the unit address must be a whole number from 0 to %1: type one in the field first.")
                       .arg(cellgate::MAX_UNIT_ID);
        show_info(root, text);
        return;
    }
    const std::int64_t before = battery.snapshot().unit_id;
    if (!confirm(QStringLiteral("Change Address"),
                 QStringLiteral("Change the pack's unit address from %1 to %2?\n\nThe pack stores the new address "
                                "and restarts; the window then reads it back.")
                     .arg(before)
                     .arg(unit_id),
                 QStringLiteral("Change Address")))
        return;

    begin(Operation::AddressChange, [unit_id](Worker& worker) {
        worker.open_port(cellgate::Operation::SetAddress);
        const cellgate::AddressChange change = cellgate::change_address(worker.link(), unit_id, worker.context());
        worker.on_window([change, unit_id](ServiceWindow& window) {
            window.read_at_ = QDateTime::currentDateTime();
            window.stale_ = false;
            window.show_outcome(Operation::AddressChange, QStringLiteral("Unit address changed from %1 to %2: the pack reports %3 after its restart.")
                                   .arg(change.before)
                                   .arg(unit_id)
                                   .arg(change.after.unit_id));
        });
    });
}

}  // namespace servicepane
