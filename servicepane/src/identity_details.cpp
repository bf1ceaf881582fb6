// SPDX-License-Identifier: Apache-2.0
// The identification area's additions: the whole port name, the capacity,
// the full firmware name, when the values were read, what the service
// history says of the pack and of itself, the identification's step text
// beside its progress bar, its failure and the offer to recover the pack.
#include <algorithm>
#include <utility>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTime>

#include "announcement.hpp"
#include "elided_combo.hpp"
#include "elided_label.hpp"
#include "framewell/base_application.hpp"
#include "history_text.hpp"
#include "servicepane/history_lines.hpp"
#include "port_choice.hpp"
#include "servicepane/identity_details.hpp"
#include "servicepane/operation.hpp"
#include "servicepane/pack_state.hpp"
#include "tellwire/text.hpp"
#include "widgets.hpp"

namespace servicepane {

namespace {

// Builds the labels and buttons around the identification and keeps them in step with the pack,
// the port and the service history. A click raises identification_pending_;
// refresh_identity_details finds it still raised once identifying has gone false, settles the
// result and completes the history record. That refresh then derives texts, tooltips, visibility
// and positions from the current state. failed_port_ ties the refresh to the unfinished update's
// warning: while it names the chosen port, the warning may stay although no pack is connected.
QString shown(const std::string& text)
{
    return QString::fromStdString(tellwire::escape_for_display(text));
}

// The capacity's row, where the identification's progress shows while it runs.
constexpr int DETAILS_Y = 220;

// A line the technician must not miss.
void mark_as_warning(QLabel& label)
{
    framewell::set_style(label, framewell::STYLE_WARNING);
}

}  // namespace

IdentityDetails::IdentityDetails(QWidget& header, QObject* receiver, Window window)
    : header_(header), window_(std::move(window))
{
    using namespace widgets;
    label_port_name = label(&header);
    label_capacity = label(&header);
    label_firmware_name = label(&header);
    label_read_at = label(&header);
    label_identify_step = label(&header, QStringLiteral("Identifying the pack..."));
    label_identify_failure = label(&header);
    mark_as_warning(*label_identify_failure);
    for (QLabel* hidden : {label_capacity, label_firmware_name, label_read_at, label_identify_step, label_identify_failure})
        hidden->hide();
    // Under the failed identification's red line, where the technician looks.
    button_recover = button(&header, QStringLiteral("Recover Firmware..."),
                            with_shortcut(QStringLiteral("Check the bootloader, then write a page file to the pack"),
                                          QStringLiteral("Ctrl+Shift+U")));
    label_recover = label(&header, QStringLiteral("Its firmware may be missing: Recover Firmware checks its bootloader, "
                                                  "then writes a page file (Ctrl+Shift+U)."));
    mark_as_warning(*label_recover);
    button_recover->hide();
    label_recover->hide();
    QObject::connect(button_recover, &QPushButton::clicked, receiver, [this] { window_.recover(); });
    history_lines = std::make_unique<HistoryLines>(header, receiver, [this] { window_.retry_history(); });
}

IdentityDetails::~IdentityDetails() = default;

void IdentityDetails::identification_clicked()
{
    // The identification window started its worker, unless one ran already.
    if (window_.identifying() && !identification_pending_) {
        identification_pending_ = true;
        window_.ports->remember(window_.chooser->currentText().toStdString());
        show_unfinished_update(std::nullopt);
        label_identify_failure->clear();
        label_identify_failure->setToolTip({});
        identify_failure_.clear();
        failed_port_.clear();
        window_.record_identification_start();
        // In the capacity's row, which is empty while it runs, rather than
        // below the rows the header keeps.
        window_.progressbar->move(250, DETAILS_Y);
    }
}

void IdentityDetails::refresh()
{
    const data::BatteryRecord record = window_.record();
    const bool identified_now = take_identification_end(record);
    follow_pack_shown(record);
    show_port_line();
    show_pack_values(record, identified_now);
    show_identify_step();
    offer_recovery();
    show_identify_failure(record);
    fit_pack_texts();
}

bool IdentityDetails::take_identification_end(const data::BatteryRecord& record)
{
    if (!identification_pending_ || window_.identifying())
        return false;
    identification_pending_ = false;
    if (record.connected)
        stamp_values();
    // What stopped it stays in view until the next identification.
    const std::string failure = window_.identification_failure();
    identify_failure_ = shown(failure);
    label_identify_failure->setText(identify_failure_);
    label_identify_failure->setToolTip(widgets::plain_tooltip(identify_failure_));
    if (!record.connected && !failure.empty())
        failed_port_ = window_.current_port();
    pack_failed_ = !record.connected && window_.identification_failed_at_pack();
    window_.record_identification_end();
    return record.connected;
}

void IdentityDetails::stamp_values()
{
    read_at_ = QDateTime::currentDateTime();
    identified_port_ = window_.current_port();
    stale_ = false;
}

void IdentityDetails::follow_pack_shown(const data::BatteryRecord& record)
{
    // What the tabs said is of the pack it was said of: another pack
    // shown, however it came, clears it.
    if (record.connected)
        window_.pack_shown(record.serial_number);
    // A failed identification's port keeps its last update's warning while
    // it stays chosen.
    if (!failed_port_.empty() && window_.chooser->currentText().toStdString() != failed_port_)
        failed_port_.clear();
    if (!record.connected) {
        read_at_.reset();
        identified_port_.clear();
        stale_ = false;
        if (failed_port_.empty())
            show_unfinished_update(std::nullopt);
    } else if (!read_at_) {
        stamp_values();  // filled some other way (a demonstration pack)
    }
}

void IdentityDetails::show_port_line()
{
    using namespace widgets;
    const QString port = window_.chooser->currentText();
    // A port kept in the list for the values read on it, though it went away.
    const bool gone = !port.isEmpty() && port.toStdString() == identified_port_ && stale_;
    label_port_name->setText(port.isEmpty() ? QStringLiteral("No port chosen")
                                            : gone ? port + QStringLiteral(" (gone)") : port);
    if (window_.chooser->property(GONE_PROPERTY).toBool() != gone) {
        window_.chooser->setProperty(GONE_PROPERTY, gone);
        window_.chooser->update();
    }
    label_port_name->setToolTip(plain_tooltip(window_.ports->description()));
    window_.chooser->setToolTip(window_.ports->about());
    for (int i = 0; i < window_.chooser->count(); ++i) {
        window_.chooser->setItemData(i, plain_tooltip(window_.ports->description_of(window_.chooser->itemText(i).toStdString())),
                              Qt::ToolTipRole);
    }
    place(*label_port_name, window_.button_refresh->geometry().right() + 1 + MARGIN / 2, 100);
}

QString IdentityDetails::read_at_text() const
{
    const QString time = read_at_->toString(QStringLiteral("HH:mm:ss"));
    // From the erase until an update completes, the firmware read is gone.
    if (window_.pack_state().firmware_stale())
        return QStringLiteral("Read at %1, no longer current: the flash was erased, and no update has completed "
                              "since.")
            .arg(time);
    if (stale_)
        return QStringLiteral("Read at %1, no longer current: %2 went away. Identify the pack again.")
            .arg(time, QString::fromStdString(identified_port_));
    return QStringLiteral("Read at %1 on %2").arg(time, QString::fromStdString(identified_port_));
}

void IdentityDetails::show_pack_values(const data::BatteryRecord& record, bool identified_now)
{
    using namespace widgets;
    if (!record.connected || !read_at_) {
        for (QLabel* label : {label_capacity, label_firmware_name, label_read_at})
            label->hide();
        return;
    }
    label_capacity->setText(QStringLiteral("Capacity: ") + shown(record.capacity));
    label_firmware_name->setText(QStringLiteral("Firmware: ") + shown(record.firmware_version));
    label_read_at->setText(read_at_text());
    place(*label_capacity, COLUMN_X[0], DETAILS_Y);
    place(*label_firmware_name, COLUMN_X[1], DETAILS_Y);
    // On the port's row, clear of the port's name.
    place(*label_read_at, std::max(COLUMN_X[2], label_port_name->geometry().right() + 1 + MARGIN), 100);
    // What a reader says once an identification is done: the pack's
    // identity after when it was read.
    label_read_at->setAccessibleDescription(
        QStringLiteral("Identified: %1, serial number %2, firmware %3, unit-id %4.")
            .arg(shown(record.hardware_version), shown(record.serial_number), shown(record.firmware_version_short),
                 QString::number(record.unit_id)));
    if (identified_now)
        announce(*label_read_at);
}

void IdentityDetails::show_identify_step()
{
    if (window_.identifying())
        widgets::place(*label_identify_step, widgets::CAPTION_X, DETAILS_Y);
    else
        label_identify_step->hide();
}

bool IdentityDetails::values_current() const
{
    return window_.record().connected && read_at_ && !stale_;
}

void IdentityDetails::values_read_now()
{
    read_at_ = QDateTime::currentDateTime();
    stale_ = false;
}

bool IdentityDetails::recovery_possible() const
{
    return !failed_port_.empty() && window_.chooser->currentText().toStdString() == failed_port_ &&
           !window_.record().connected && !window_.identifying() && !window_.working() && !window_.history_blocks();
}

void IdentityDetails::recovered(const std::string& port)
{
    failed_port_.clear();
    identified_port_ = port;
}

void IdentityDetails::offer_recovery()
{
    using namespace widgets;
    recovery_offered_ = pack_failed_ && recovery_possible();
    if (!recovery_offered_) {
        button_recover->hide();
        label_recover->hide();
        return;
    }
    const bool shown_before = button_recover->isVisible();
    place(*button_recover, COLUMN_X[0], 180 - BUTTON_RAISE);
    place(*label_recover, button_recover->geometry().right() + 1 + MARGIN / 2, 180);
    // The way on has the focus once the box is closed: Enter takes it.
    if (!shown_before)
        button_recover->setFocus();
}

void IdentityDetails::show_identify_failure(const data::BatteryRecord& record)
{
    using namespace widgets;
    if (window_.identifying() || record.connected || identify_failure_.isEmpty()) {
        label_identify_failure->hide();
        return;
    }
    // Where the pack's type would be, under the port line; cut to the
    // window's width, whole in its tooltip.
    const int left = COLUMN_X[1];
    const int width = std::max(1, header_.width() - MARGIN - left);
    label_identify_failure->setText(
        label_identify_failure->fontMetrics().elidedText(identify_failure_, Qt::ElideRight, width));
    label_identify_failure->setGeometry(left, 140, width, label_identify_failure->sizeHint().height());
    label_identify_failure->show();
}

void IdentityDetails::fit_pack_texts()
{
    using namespace widgets;
    // A long text of the pack is cut at the window's edge, whole in its
    // tooltip, rather than widening the window.
    for (QLabel* text : pack_texts()) {
        const int room = text->parentWidget()->width() - text->x();
        if (text->width() > room)
            text->resize(std::max(1, room), text->height());
        if (text != label_port_name)
            text->setToolTip(elided_at_parent_edge(*text, MARGIN) ? plain_tooltip(text->text()) : QString());
    }
    if (elided_at_parent_edge(*label_port_name, MARGIN))
        label_port_name->setToolTip(window_.ports->about());
}

std::vector<QLabel*> IdentityDetails::pack_texts() const
{
    std::vector<QLabel*> texts = window_.other_pack_texts();
    texts.insert(texts.end(), {label_port_name, label_capacity, label_firmware_name, label_read_at, label_recover});
    return texts;
}

void IdentityDetails::show_unfinished_update_on(const std::string& port, const std::optional<std::string>& text)
{
    if (!window_.record().connected && port == failed_port_)
        show_unfinished_update(text);
}

void IdentityDetails::show_unfinished_update(const std::optional<std::string>& text)
{
    if (text == unfinished_update_)
        return;
    QLabel& firmware_status = window_.firmware_status();
    const QString before = unfinished_update_ ? history_lines->label_last_update->text() : QString();
    unfinished_update_ = text;
    const QString now = text ? unfinished_update_text(*text, window_.record().connected) : QString();
    history_lines->show_last_update(now);
    // The Firmware tab says it too, unless an update is telling its own story there.
    if (window_.pack_state().job() != Operation::FirmwareUpdate && (firmware_status.text().isEmpty() || firmware_status.text() == before))
        firmware_status.setText(now);
}

}  // namespace servicepane
