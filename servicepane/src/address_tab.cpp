// SPDX-License-Identifier: Apache-2.0
#include "servicepane/address_tab.hpp"

#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "message_boxes.hpp"
#include "tab_page.hpp"
#include "widgets.hpp"
#include "worker.hpp"

namespace servicepane {

AddressTab::AddressTab(TabHost& host) : host_(host)
{
    using namespace widgets;
    QGridLayout* grid = tab_page::grid(*this, QStringLiteral("New Unit Address:"));
    edit_unit_id_ = new QLineEdit(this);
    edit_unit_id_->setPlaceholderText(QStringLiteral("0 to %1").arg(cellgate::MAX_UNIT_ID));
    edit_unit_id_->setFixedWidth(COLUMN_X[1] - COLUMN_X[0] - MARGIN);
    tab_page::add_action(*grid, edit_unit_id_, tab_page::FIRST_COLUMN);
    button_change_address_ = button(this, QStringLiteral("Change Address"),
                                    QStringLiteral("Store the new MDB unit address; the pack restarts and is read back"));
    tab_page::add_action(*grid, button_change_address_, tab_page::FIRST_COLUMN + 1);
    status_ = tab_page::add_status_row(*this, *grid);
    tab_page::add_note(*this, *grid, QStringLiteral(
        "The pack stores the new address in its flash and restarts; the window then identifies it again and "
        "shows the address it reports."));

    QObject* receiver = host_.receiver();
    QObject::connect(button_change_address_, &QPushButton::clicked, receiver, [this] { start(); });
    QObject::connect(edit_unit_id_, &QLineEdit::returnPressed, receiver, [this] { start(); });
}

void AddressTab::set_enabled(bool enabled)
{
    edit_unit_id_->setEnabled(enabled);
    button_change_address_->setEnabled(enabled);
}

void AddressTab::start()
{
    if (!host_.service_enabled())
        return;
    std::int64_t unit_id = 0;
    const QString typed = edit_unit_id_->text().trimmed();
    try {
        unit_id = cellgate::parse_whole_number(typed.toStdString(), 0, cellgate::MAX_UNIT_ID, "the unit address");
    } catch (const std::exception& error) {
        // The parser quotes what it was given; of an empty field it would
        // say nothing, and its sentence would stop short.
        QString text = QString::fromStdString(error.what());
        if (typed.isEmpty())
            text = QStringLiteral("the unit address must be a whole number from 0 to %1: type one in the field first.")
                       .arg(cellgate::MAX_UNIT_ID);
        show_info(host_.window_widget(), text);
        return;
    }
    const std::int64_t before = host_.pack().unit_id;
    if (!host_.confirm(QStringLiteral("Change Address"),
                         QStringLiteral("Change the pack's unit address from %1 to %2?\n\nThe pack stores the new "
                                        "address and restarts; the window then reads it back.")
                             .arg(before)
                             .arg(unit_id),
                         QStringLiteral("Change Address")))
        return;

    host_.begin(Operation::SetAddress, [this, unit_id](Worker& worker) {
        worker.open_port(cellgate::Operation::SetAddress);
        const cellgate::AddressChange change = cellgate::change_address(worker.link(), unit_id, worker.context());
        worker.on_window([this, change, unit_id] {
            host_.values_read_now();
            host_.show_outcome(Operation::SetAddress,
                                QStringLiteral("Unit address changed from %1 to %2: the pack reports %3 after its restart.")
                                    .arg(change.before)
                                    .arg(unit_id)
                                    .arg(change.after.unit_id));
        });
    });
}

}  // namespace servicepane
