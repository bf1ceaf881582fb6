// SPDX-License-Identifier: Apache-2.0
// The firmware update: the page file is checked whole and the bootloader
// asked on a worker before anything changes; the technician confirms; then
// the erase, the pages, the restart and a new identification.
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>

#include "cellgate/page_image.hpp"
#include "servicepane/service_window.hpp"
#include "tellwire/errors.hpp"
#include "tellwire/text.hpp"
#include "worker.hpp"

namespace servicepane {

void ServiceWindow::start_firmware_update()
{
    if (!service_enabled())
        return;
    const QString path = QFileDialog::getOpenFileName(root, QStringLiteral("Choose a Page File"), QDir::homePath(),
                                                      QStringLiteral("Page files (*.pages *.txt);;All files (*)"));
    if (path.isEmpty() || !service_enabled())
        return;
    label_page_file->setText(QFileInfo(path).fileName());
    label_page_file->adjustSize();

    begin(Operation::FirmwareUpdate, [path](Worker& worker) {
        // A large file takes a while; nothing is sent before it is checked whole.
        const cellgate::PageImage image = cellgate::PageImage::read(path.toStdString());
        const std::size_t pages = image.pages();
        worker.on_window([pages, path](ServiceWindow& window) {
            window.label_page_file->setText(QStringLiteral("%1: %2 pages").arg(QFileInfo(path).fileName()).arg(pages));
            window.label_page_file->adjustSize();
        });

        worker.open_port(image);
        // A dry run asks for the bootloader only, and refuses one other than
        // the expected one, naming it, before anything changes on the pack.
        cellgate::update_firmware(worker.link(), image, true, {}, worker.context());
        const QString question =
            QStringLiteral("Write %1 pages of %2 to the pack?\n\nThe flash is erased first: from then on the pack "
                           "cannot run until the transfer completes. Keep it connected until the update is done.")
                .arg(pages)
                .arg(QFileInfo(path).fileName());
        if (!worker.confirm(QStringLiteral("Update Firmware"), question, QStringLiteral("Erase and Update"))) {
            // Recorded as vx7k records a dry run: ok, nothing written.
            worker.note("declined after the bootloader check: nothing was written");
            worker.on_window([](ServiceWindow& window) {
                QString text = QStringLiteral("Update not started: nothing was changed on the pack.");
                if (window.without_firmware_)
                    text += QStringLiteral(" It still has no working firmware: run the update again.");
                window.show_outcome(Operation::FirmwareUpdate, text);
            });
            return;
        }
        const cellgate::UpdateResult result = cellgate::update_firmware(worker.link(), image, false, {}, worker.context());
        const data::BatteryRecord record = cellgate::identify_after_update(worker.link(), worker.context());
        worker.on_window([result, record](ServiceWindow& window) {
            window.read_at_ = QDateTime::currentDateTime();
            window.stale_ = false;
            window.without_firmware_ = false;
            window.show_outcome(Operation::FirmwareUpdate, QStringLiteral("Firmware updated: %1 pages written; the pack now reports firmware %2.")
                                   .arg(result.pages)
                                   .arg(QString::fromStdString(tellwire::escape_for_display(record.firmware_version))));
        });
    });
}

}  // namespace servicepane
