// SPDX-License-Identifier: Apache-2.0
// The identification area's additions: the whole port name, the capacity,
// the full firmware name, when the values were read, what the service
// history says of the pack and of itself, and the identification's step text
// beside its progress bar.
#include <algorithm>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTime>

#include "announcement.hpp"
#include "elided_combo.hpp"
#include "elided_label.hpp"
#include "servicepane/firmware_tab.hpp"
#include "framewell/base_application.hpp"
#include "history_text.hpp"
#include "servicepane/history_lines.hpp"
#include "port_choice.hpp"
#include "servicepane/service_window.hpp"
#include "tellwire/text.hpp"
#include "widgets.hpp"

namespace servicepane {

namespace {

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

void ServiceWindow::build_identity_details()
{
    using namespace widgets;
    label_port_name = label(header);
    label_capacity = label(header);
    label_firmware_name = label(header);
    label_read_at = label(header);
    label_identify_step = label(header, QStringLiteral("Identifying the pack..."));
    label_identify_failure = label(header);
    mark_as_warning(*label_identify_failure);
    for (QLabel* hidden : {label_capacity, label_firmware_name, label_read_at, label_identify_step, label_identify_failure})
        hidden->hide();
    // Under the failed identification's red line, where the technician looks.
    button_recover = button(header, QStringLiteral("Recover Firmware..."),
                            with_shortcut(QStringLiteral("Check the bootloader, then write a page file to the pack"),
                                          QStringLiteral("Ctrl+Shift+U")));
    label_recover = label(header, QStringLiteral("Its firmware may be missing: Recover Firmware checks its bootloader, "
                                                 "then writes a page file (Ctrl+Shift+U)."));
    mark_as_warning(*label_recover);
    button_recover->hide();
    label_recover->hide();

    elide_in_the_middle(*dropdown, shared_receiver());
    button_identify->setAutoDefault(true);
    button_refresh->setAutoDefault(true);
    button_identify->setToolTip(with_shortcut(QStringLiteral("Identify the pack on the chosen port"), QStringLiteral("Ctrl+I")));
    // "R" says nothing to one who has not read the manual.
    button_refresh->setText(QStringLiteral("Look for Ports"));
    button_refresh->setFixedWidth(button_refresh->sizeHint().width());
    button_refresh->adjustSize();
    button_refresh->setToolTip(with_shortcut(
        QStringLiteral("Look for serial ports now; the list also follows ports as they come and go"), QStringLiteral("Ctrl+R")));
    // After the identification window's own handlers, which these follow.
    QObject* receiver = shared_receiver();
    QObject::connect(button_identify, &QPushButton::clicked, receiver, [this] { identification_clicked(); });
    QObject::connect(button_refresh, &QPushButton::clicked, receiver, [this] { port_choice_->renewed(); });

    button_console = button(header, QStringLiteral("Console"),
                            with_shortcut(QStringLiteral("Show every command and answer since the window opened"),
                                          QStringLiteral("F12")));
    button_about = button(header, QStringLiteral("About"), QStringLiteral("The program's version"));
    history_lines = std::make_unique<HistoryLines>(*header, receiver, [this] { retry_history(); });
    QObject::connect(button_recover, &QPushButton::clicked, receiver,
                     [this] { firmware_tab->button_recover_firmware()->click(); });
    QObject::connect(button_console, &QPushButton::clicked, receiver, [this] { toggle_console(); });
    QObject::connect(button_about, &QPushButton::clicked, receiver, [this] { show_about(); });
}

QString ServiceWindow::port_failure_text(const QString& failure) const
{
    static const QString in_use = QStringLiteral("in use by another program");
    const qsizetype at = failure.indexOf(in_use);
    if (at < 0)
        return AppVX7K::port_failure_text(failure);
    // What follows names the holder when its lock file does ("(vx7k, PID
    // 4242)"), else the serial library's words, which stay in the details.
    static const QRegularExpression named(QStringLiteral("^ \\(([^()]*PID \\d+)\\)"));
    const QRegularExpressionMatch holder = named.match(failure.mid(at + in_use.size()));
    return QStringLiteral("COM Port in use by another program%1. Close the port there, or choose another port.")
        .arg(holder.hasMatch() ? QStringLiteral(" (%1)").arg(holder.captured(1)) : QString());
}

void ServiceWindow::identification_clicked()
{
    // The identification window started its worker, unless one ran already.
    if (identifying && !identification_pending_) {
        identification_pending_ = true;
        port_choice_->remember(dropdown->currentText().toStdString());
        show_unfinished_update(std::nullopt);
        label_identify_failure->clear();
        label_identify_failure->setToolTip({});
        identify_failure_.clear();
        failed_port_.clear();
        record_identification_start();
        // In the capacity's row, which is empty while it runs, rather than
        // below the rows the header keeps.
        progressbar->move(250, DETAILS_Y);
    }
}

void ServiceWindow::refresh_identity_details()
{
    const data::BatteryRecord record = battery.snapshot();
    const bool identified_now = take_identification_end(record);
    follow_pack_shown(record);
    show_port_line();
    show_pack_values(record, identified_now);
    refresh_history_state();
    if (identifying)
        widgets::place(*label_identify_step, widgets::CAPTION_X, DETAILS_Y);
    else
        label_identify_step->hide();
    offer_recovery();
    show_identify_failure(record);
    fit_pack_texts();
}

bool ServiceWindow::take_identification_end(const data::BatteryRecord& record)
{
    if (!identification_pending_ || identifying)
        return false;
    identification_pending_ = false;
    if (record.connected)
        stamp_values();
    // What stopped it stays in view until the next identification.
    const std::string failure = identification_failure();
    identify_failure_ = shown(failure);
    label_identify_failure->setText(identify_failure_);
    label_identify_failure->setToolTip(widgets::plain_tooltip(identify_failure_));
    if (!record.connected && !failure.empty())
        failed_port_ = interfaces.current_interface();
    pack_failed_ = !record.connected && identification_failed_at_pack();
    record_identification_end();
    return record.connected;
}

void ServiceWindow::stamp_values()
{
    read_at_ = QDateTime::currentDateTime();
    identified_port_ = interfaces.current_interface();
    stale_ = false;
}

void ServiceWindow::follow_pack_shown(const data::BatteryRecord& record)
{
    // What the tabs said is of the pack it was said of: another pack
    // shown, however it came, clears it.
    if (record.connected) {
        const bool shown_before = pack_state_.identified();
        if (pack_state_.identified_as(record.serial_number) && shown_before)
            clear_outcomes();
    }
    // A failed identification's port keeps its last update's warning while
    // it stays chosen.
    if (!failed_port_.empty() && dropdown->currentText().toStdString() != failed_port_)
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

void ServiceWindow::show_port_line()
{
    using namespace widgets;
    const QString port = dropdown->currentText();
    // A port kept in the list for the values read on it, though it went away.
    const bool gone = !port.isEmpty() && port.toStdString() == identified_port_ && stale_;
    label_port_name->setText(port.isEmpty() ? QStringLiteral("No port chosen")
                                            : gone ? port + QStringLiteral(" (gone)") : port);
    if (dropdown->property(GONE_PROPERTY).toBool() != gone) {
        dropdown->setProperty(GONE_PROPERTY, gone);
        dropdown->update();
    }
    label_port_name->setToolTip(plain_tooltip(port_choice_->description()));
    dropdown->setToolTip(port_choice_->about());
    for (int i = 0; i < dropdown->count(); ++i) {
        dropdown->setItemData(i, plain_tooltip(port_choice_->description_of(dropdown->itemText(i).toStdString())),
                              Qt::ToolTipRole);
    }
    place(*label_port_name, button_refresh->geometry().right() + 1 + MARGIN / 2, 100);
}

QString ServiceWindow::read_at_text()
{
    const QString time = read_at_->toString(QStringLiteral("HH:mm:ss"));
    // From the erase until an update completes, the firmware read is gone.
    if (pack_state().firmware_stale())
        return QStringLiteral("Read at %1, no longer current: the flash was erased, and no update has completed "
                              "since.")
            .arg(time);
    if (stale_)
        return QStringLiteral("Read at %1, no longer current: %2 went away. Identify the pack again.")
            .arg(time, QString::fromStdString(identified_port_));
    return QStringLiteral("Read at %1 on %2").arg(time, QString::fromStdString(identified_port_));
}

void ServiceWindow::show_pack_values(const data::BatteryRecord& record, bool identified_now)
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

void ServiceWindow::offer_recovery()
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

void ServiceWindow::show_identify_failure(const data::BatteryRecord& record)
{
    using namespace widgets;
    if (identifying || record.connected || identify_failure_.isEmpty()) {
        label_identify_failure->hide();
        return;
    }
    // Where the pack's type would be, under the port line; cut to the
    // window's width, whole in its tooltip.
    const int left = COLUMN_X[1];
    const int width = std::max(1, header->width() - MARGIN - left);
    label_identify_failure->setText(
        label_identify_failure->fontMetrics().elidedText(identify_failure_, Qt::ElideRight, width));
    label_identify_failure->setGeometry(left, 140, width, label_identify_failure->sizeHint().height());
    label_identify_failure->show();
}

void ServiceWindow::fit_pack_texts()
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
        label_port_name->setToolTip(port_choice_->about());
}

std::vector<QLabel*> ServiceWindow::pack_texts() const
{
    return {label_type,     label_serial_number, label_firmware,      label_bms_serial, label_unit_id,
            label_port_name, label_capacity,     label_firmware_name, label_read_at,    firmware_tab->label_page_file(),
            label_recover};
}

void ServiceWindow::show_unfinished_update_on(const std::string& port, const std::optional<std::string>& text)
{
    if (!battery.connected() && port == failed_port_)
        show_unfinished_update(text);
}

void ServiceWindow::show_unfinished_update(const std::optional<std::string>& text)
{
    if (text == unfinished_update_)
        return;
    QLabel& firmware_status = *status_of(Operation::FirmwareUpdate).text;
    const QString before = unfinished_update_ ? history_lines->label_last_update->text() : QString();
    unfinished_update_ = text;
    const QString now = text ? unfinished_update_text(*text, battery.connected()) : QString();
    history_lines->show_last_update(now);
    // The Firmware tab says it too, unless an update is telling its own story there.
    if (pack_state_.job() != Operation::FirmwareUpdate && (firmware_status.text().isEmpty() || firmware_status.text() == before))
        firmware_status.setText(now);
}

}  // namespace servicepane
