// SPDX-License-Identifier: Apache-2.0
// The log downloads: fetched on a worker, shown read-only, saved only when
// asked and then exactly as received.
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>

#include "cellgate/output_file.hpp"
#include "servicebook/history.hpp"
#include "log_text.hpp"
#include "message_boxes.hpp"
#include "servicepane/service_window.hpp"
#include "worker.hpp"

namespace servicepane {

// Downloads the normal or verbose log on a worker, displays it and saves it on request. The body
// given to begin opens the port, downloads, hands the log to the worker's keep_log and then calls
// show_log through on_window. show_log stores the received bytes in shown_log_ with the serial
// number and time, and save_log writes those bytes, not the text in the view.
void ServiceWindow::start_log_download(bool verbose)
{
    if (!service_enabled())
        return;
    begin(verbose ? Operation::VerboseLog : Operation::Log, [verbose](Worker& worker) {
        worker.open_port(verbose ? cellgate::Operation::Lverb : cellgate::Operation::Log);
        cellgate::LogDownload download = verbose ? cellgate::download_lverb(worker.link(), worker.context())
                                                 : cellgate::download_log(worker.link(), worker.context());
        worker.keep_log(download);
        // The lambda refers to a local of the body, so this relies on on_window returning only
        // after the window has run it.
        worker.on_window([&download, verbose](ServiceWindow& window) { window.show_log(download, verbose); });
    });
}

void ServiceWindow::show_log(const cellgate::LogDownload& download, bool verbose)
{
    // Serial number and time are fixed now, so the suggested file name still fits this log if
    // another pack is identified before it is saved.
    shown_log_ = ShownLog{download.bytes, battery.snapshot().serial_number, QDateTime::currentDateTime(), verbose};
    // Records are lines of their own; the verbose log is one long line.
    view_log->setLineWrapMode(verbose ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    view_log->setPlainText(log_display_text(download.bytes));
    QString text = verbose ? QStringLiteral("Verbose log line received, %1 bytes").arg(download.bytes.size())
                           : QStringLiteral("32 records received, %1 bytes").arg(download.bytes.size());
    text += download.complete() ? QStringLiteral(".")
                                : QStringLiteral("; ") + QString::fromStdString(download.missing_text()) + QLatin1Char('.');
    show_outcome(Operation::Log, text);
}

void ServiceWindow::save_log()
{
    if (!shown_log_)
        return;
    // A copy, because the file dialog runs its own event loop and shown_log_ may be replaced while
    // it is open.
    const ShownLog log = *shown_log_;
    const QString suggested =
        QDir::home().filePath(default_log_name(log.serial_number, log.when, log.verbose));
    const QString path = QFileDialog::getSaveFileName(root, QStringLiteral("Save Log"), suggested,
                                                      QStringLiteral("Log files (*.log);;All files (*)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    try {
        cellgate::OutputFile(path.toStdString()).commit(log.bytes);
    } catch (const std::exception& error) {
        show_error(root, QStringLiteral("Log Not Saved"), QString::fromStdString(error.what()));
        return;
    }
    // Not an operation's outcome: saving may happen while one runs.
    status_of(Operation::Log).text->setText(QStringLiteral("Saved %1 bytes to %2.").arg(log.bytes.size()).arg(path));
}

}  // namespace servicepane
