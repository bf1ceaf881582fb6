// SPDX-License-Identifier: Apache-2.0
#include "servicepane/firmware_tab.hpp"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "cellgate/page_image.hpp"
#include "chosen_path.hpp"
#include "file_places.hpp"
#include "tab_page.hpp"
#include "tellwire/text.hpp"
#include "widget_events.hpp"
#include "widgets.hpp"
#include "worker.hpp"

namespace servicepane {

FirmwareTab::FirmwareTab(TabHost& host) : host_(host)
{
    using namespace widgets;
    QGridLayout* grid = tab_page::grid(*this, QStringLiteral("Firmware Update:"));
    button_update_firmware_ = button(this, QStringLiteral("Update Firmware..."),
                                     with_shortcut(QStringLiteral("Choose a page file and write it to the pack"),
                                                   QStringLiteral("Ctrl+U")));
    // The button takes more than one column.
    tab_page::add_action(*grid, button_update_firmware_, tab_page::FIRST_COLUMN, 2);
    button_recover_firmware_ = button(this, QStringLiteral("Recover Firmware..."),
                                      QStringLiteral("For a pack that could not be identified: check its bootloader, "
                                                     "then write a page file to it"));
    tab_page::add_action(*grid, button_recover_firmware_, tab_page::FIRST_COLUMN + 2);
    button_same_file_ = button(this, QStringLiteral("Update with the Same File"),
                               QStringLiteral("Write the page file used last to the pack again"));
    button_same_file_->hide();  // until an update has run
    tab_page::add_action(*grid, button_same_file_, tab_page::FIRST_COLUMN + 3);
    label_page_file_ = label(this);
    // A long file name is cut at the page's edge, not given more room.
    label_page_file_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label_page_file_->setContentsMargins(MARGIN / 2, 0, 0, 0);  // clear of a button wider than its column
    grid->addWidget(label_page_file_, tab_page::ACTION_ROW, tab_page::FIRST_COLUMN + 4, 1,
                    tab_page::COLUMNS - tab_page::FIRST_COLUMN - 4);
    status_ = tab_page::add_status_row(*this, *grid);
    tab_page::add_note(*this, *grid, QStringLiteral(
        "A page file holds one page text per line. It is checked whole before anything is sent; then the "
        "bootloader is checked, the flash erased, the pages written one by one, and the pack restarted and "
        "identified again."));

    QObject* receiver = host_.receiver();
    QObject::connect(button_update_firmware_, &QPushButton::clicked, receiver, [this] { start(); });
    QObject::connect(button_recover_firmware_, &QPushButton::clicked, receiver, [this] { start_recovery(); });
    QObject::connect(button_same_file_, &QPushButton::clicked, receiver, [this] {
        if (!last_page_file_.isEmpty() && host_.service_enabled())
            run(last_page_file_, {});
    });
    // A page file dropped anywhere on the window asks, as a chosen one does.
    on_file_drop(
        host_.window_widget(), receiver, [this] { return host_.service_enabled() || host_.recovery_possible(); },
        [this](const QString& path) { start_with(path); });
}

void FirmwareTab::set_enabled(bool enabled)
{
    button_update_firmware_->setEnabled(enabled);
    button_same_file_->setEnabled(enabled);
}

void FirmwareTab::set_recovery_enabled(bool enabled)
{
    button_recover_firmware_->setEnabled(enabled);
}

void FirmwareTab::clear()
{
    label_page_file_->clear();
    button_same_file_->hide();
}

QString FirmwareTab::choose_page_file()
{
    // The page file used last is proposed, in its folder.
    const QString proposed = last_page_file_.isEmpty() ? QString() : QFileInfo(last_page_file_).fileName();
    const QString path = QFileDialog::getOpenFileName(host_.window_widget(), QStringLiteral("Choose a Page File"),
                                                      file_places::start_at(proposed),
                                                      QStringLiteral("Page files (*.pages *.txt);;All files (*)"));
    file_places::chosen(path);
    return path;
}

void FirmwareTab::start()
{
    if (!host_.service_enabled())
        return;
    const QString path = choose_page_file();
    if (path.isEmpty() || !host_.service_enabled())
        return;
    run(path, {});
}

void FirmwareTab::start_recovery()
{
    if (!host_.recovery_possible())
        return;
    const QString failure = QString::fromStdString(host_.identify_failure());
    const QString path = choose_page_file();
    if (path.isEmpty() || !host_.recovery_possible())
        return;
    run(path, failure);
}

bool FirmwareTab::start_with(const QString& path)
{
    if (host_.service_enabled())
        run(path, {});
    else if (host_.recovery_possible())
        run(path, QString::fromStdString(host_.identify_failure()));
    else
        return false;
    return true;
}

void FirmwareTab::run(const QString& path, const QString& failure)
{
    last_page_file_ = path;
    label_page_file_->setText(QFileInfo(path).fileName());
    button_same_file_->setToolTip(QStringLiteral("Write %1 to the pack again").arg(QFileInfo(path).fileName()));
    button_same_file_->show();
    const bool recovery = !failure.isEmpty();
    host_.begin(Operation::FirmwareUpdate, [this, path, failure, recovery](Worker& worker) {
        // A large file takes a while; nothing is sent before it is checked whole.
        const cellgate::PageImage image = cellgate::PageImage::read(path_text(path));
        const std::size_t pages = image.pages();
        worker.on_window([this, pages, path] {
            label_page_file_->setText(
                QStringLiteral("%1: %2 pages").arg(QFileInfo(path).fileName()).arg(pages));
        });

        if (recovery)
            worker.open_port_for_recovery(image);
        else
            worker.open_port(image);
        // A dry run asks for the bootloader only, and refuses one other than
        // the expected one, naming it, before anything changes on the pack.
        cellgate::update_firmware(worker.link(), image, true, {}, worker.context());
        // A digest beside the file was checked as it was read: the file is
        // the one the digest was made of.
        QString file = QFileInfo(path).fileName();
        if (!image.checked_against().empty())
            file += QStringLiteral(" (checked against %1)").arg(QString::fromStdString(image.checked_against()));
        QString question =
            QStringLiteral("Write %1 pages of %2 to the pack?\n\nThe flash is erased first: from then on the pack "
                           "cannot run until the transfer completes. Keep it connected until the update is done.")
                .arg(pages)
                .arg(file);
        if (recovery)
            question = QStringLiteral("The pack on %1 could not be identified (%2), but its bootloader answers as "
                                      "expected (%3): its firmware may be gone.\n\n")
                           .arg(QString::fromStdString(worker.port()), failure)
                           .arg(cellgate::EXPECTED_BOOTLOADER) +
                       question;
        if (!worker.confirm(recovery ? QStringLiteral("Recover Firmware") : QStringLiteral("Update Firmware"), question,
                            QStringLiteral("Erase and Update"))) {
            // Recorded as vx7k records a dry run: ok, nothing written.
            worker.note("declined after the bootloader check: nothing was written");
            worker.on_window([this, recovery] {
                QString text = QStringLiteral("Update not started: nothing was changed on the pack.");
                // A pack not identified takes no update, only a recovery.
                if (recovery)
                    text += QStringLiteral(" Its firmware may still be missing: recover it with Recover Firmware... "
                                           "(Ctrl+Shift+U).");
                else if (host_.pack_state().without_firmware())
                    text += QStringLiteral(" It still has no working firmware: run the update again.");
                host_.show_outcome(Operation::FirmwareUpdate, text);
            });
            return;
        }
        const cellgate::UpdateResult result = cellgate::update_firmware(worker.link(), image, false, {}, worker.context());
        const cellgate::AfterUpdate after = cellgate::identify_after_update(worker.link(), worker.context());
        if (!after.pack) {
            // Completed, and recorded so: the pack needs a look, not another update.
            worker.note(after.unanswered);
            const QString told = QString::fromStdString(tellwire::escape_for_display(after.unanswered));
            const QString fact = told.front().toUpper() + told.mid(1) + QLatin1Char('.');
            worker.on_window([this, result, fact] {
                host_.show_outcome(Operation::FirmwareUpdate,
                                    QStringLiteral("%1 pages written. %2").arg(result.pages).arg(fact));
            });
            worker.tell_at_end(fact);
            return;
        }
        const data::BatteryRecord record = *after.pack;
        worker.on_window([this, result, record, recovery, port = worker.port()] {
            if (recovery)
                host_.recovered(record, port);
            host_.values_read_now();
            const QString firmware = QString::fromStdString(tellwire::escape_for_display(record.firmware_version));
            host_.show_outcome(
                Operation::FirmwareUpdate,
                recovery ? QStringLiteral("Firmware recovered: %1 pages written; the pack is identified and reports "
                                          "firmware %2.")
                               .arg(result.pages)
                               .arg(firmware)
                         : QStringLiteral("Firmware updated: %1 pages written; the pack now reports firmware %2.")
                               .arg(result.pages)
                               .arg(firmware));
        });
    });
}

}  // namespace servicepane
