// SPDX-License-Identifier: Apache-2.0
#include "servicepane/firmware_tab.hpp"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "cellgate/page_image.hpp"
#include "tab_page.hpp"
#include "tellwire/text.hpp"
#include "widgets.hpp"
#include "worker.hpp"

namespace servicepane {

FirmwareTab::FirmwareTab(ServiceWindow& window) : window_(window)
{
    using namespace widgets;
    QGridLayout* grid = tab_page::grid(*this, QStringLiteral("Firmware Update:"));
    button_update_firmware_ = button(this, QStringLiteral("Update Firmware..."),
                                     with_shortcut(QStringLiteral("Choose a page file and write it to the pack"),
                                                   QStringLiteral("Ctrl+U")));
    // The button takes more than one column.
    tab_page::add_action(*grid, button_update_firmware_, tab_page::FIRST_COLUMN, 2);
    label_page_file_ = label(this);
    // A long file name is cut at the page's edge, not given more room.
    label_page_file_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    grid->addWidget(label_page_file_, tab_page::ACTION_ROW, tab_page::FIRST_COLUMN + 2, 1,
                    tab_page::COLUMNS - tab_page::FIRST_COLUMN - 2);
    status_ = tab_page::add_status_row(*this, *grid);
    tab_page::add_note(*this, *grid, QStringLiteral(
        "A page file holds one page text per line. It is checked whole before anything is sent; then the "
        "bootloader is checked, the flash erased, the pages written one by one, and the pack restarted and "
        "identified again."));

    QObject::connect(button_update_firmware_, &QPushButton::clicked, window_.shared_receiver(), [this] { start(); });
}

void FirmwareTab::set_enabled(bool enabled)
{
    button_update_firmware_->setEnabled(enabled);
}

void FirmwareTab::clear()
{
    label_page_file_->clear();
}

void FirmwareTab::start()
{
    if (!window_.service_enabled())
        return;
    const QString path = QFileDialog::getOpenFileName(window_.root, QStringLiteral("Choose a Page File"),
                                                      QDir::homePath(),
                                                      QStringLiteral("Page files (*.pages *.txt);;All files (*)"));
    if (path.isEmpty() || !window_.service_enabled())
        return;
    label_page_file_->setText(QFileInfo(path).fileName());

    window_.begin(Operation::FirmwareUpdate, [path](Worker& worker) {
        // A large file takes a while; nothing is sent before it is checked whole.
        const cellgate::PageImage image = cellgate::PageImage::read(path.toStdString());
        const std::size_t pages = image.pages();
        worker.on_window([pages, path](ServiceWindow& window) {
            window.firmware_tab->label_page_file_->setText(
                QStringLiteral("%1: %2 pages").arg(QFileInfo(path).fileName()).arg(pages));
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
            window.values_read_now();
            window.without_firmware_ = false;
            window.show_outcome(Operation::FirmwareUpdate,
                                QStringLiteral("Firmware updated: %1 pages written; the pack now reports firmware %2.")
                                    .arg(result.pages)
                                    .arg(QString::fromStdString(tellwire::escape_for_display(record.firmware_version))));
        });
    });
}

}  // namespace servicepane
