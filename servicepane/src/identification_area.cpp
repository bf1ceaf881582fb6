// SPDX-License-Identifier: Apache-2.0
// The identification area in packwarden: the identification window's
// controls as the service window has them, its additions (IdentityDetails),
// and the buttons at the menu bar's right.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include "elided_combo.hpp"
#include "port_choice.hpp"
#include "servicepane/firmware_tab.hpp"
#include "servicepane/identity_details.hpp"
#include "servicepane/service_window.hpp"
#include "widgets.hpp"

namespace servicepane {

void ServiceWindow::build_identification_area()
{
    using namespace widgets;
    QObject* receiver = shared_receiver();
    identity = std::make_unique<IdentityDetails>(
        *header, receiver,
        IdentityDetails::Window{
            .chooser = dropdown,
            .button_refresh = button_refresh,
            .progressbar = progressbar,
            .ports = port_choice_.get(),
            .record = [this] { return battery.snapshot(); },
            .identifying = [this] { return identifying.load(); },
            .identification_failure = [this] { return identification_failure(); },
            .identification_failed_at_pack = [this] { return identification_failed_at_pack(); },
            .current_port = [this] { return interfaces.current_interface(); },
            .pack_state = [this]() -> const PackState& { return pack_state(); },
            .working = [this] { return working(); },
            .history_blocks = [this] { return history_blocks(); },
            .pack_shown =
                [this](const std::string& serial) {
                    const bool shown_before = pack_state_.identified();
                    if (pack_state_.identified_as(serial) && shown_before)
                        clear_outcomes();
                },
            .record_identification_start = [this] { record_identification_start(); },
            .record_identification_end = [this] { record_identification_end(); },
            .retry_history = [this] { retry_history(); },
            .recover = [this] { firmware_tab->button_recover_firmware()->click(); },
            .firmware_status = [this]() -> QLabel& { return *status_of(Operation::FirmwareUpdate).text; },
            .other_pack_texts =
                [this] {
                    return std::vector<QLabel*>{label_type, label_serial_number, label_firmware, label_bms_serial,
                                                label_unit_id, firmware_tab->label_page_file()};
                },
        });

    elide_in_the_middle(*dropdown, receiver);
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
    QObject::connect(button_identify, &QPushButton::clicked, receiver, [this] { identity->identification_clicked(); });
    QObject::connect(button_refresh, &QPushButton::clicked, receiver, [this] { port_choice_->renewed(); });

    button_console = button(header, QStringLiteral("Console"),
                            with_shortcut(QStringLiteral("Show every command and answer since the window opened"),
                                          QStringLiteral("F12")));
    button_about = button(header, QStringLiteral("About"), QStringLiteral("The program's version"));
    // Tab goes from the recovery to these, and then to the history's "Try Again".
    QWidget::setTabOrder(identity->button_recover, button_console);
    QWidget::setTabOrder(button_console, button_about);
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

}  // namespace servicepane
