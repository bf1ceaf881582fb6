// SPDX-License-Identifier: Apache-2.0
#include "servicepane/log_tab.hpp"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "announcement.hpp"
#include "cellgate/log_arrivals.hpp"
#include "cellgate/output_file.hpp"
#include "chosen_path.hpp"
#include "identpane/ui_handoff.hpp"
#include "file_places.hpp"
#include "log_text.hpp"
#include "message_boxes.hpp"
#include "service_shared.hpp"
#include "tab_page.hpp"
#include "widgets.hpp"
#include "worker.hpp"

namespace servicepane {

// The buttons act through the host's receiver as context, so Qt drops the connections when that
// object goes. Starting a download and saving are separate paths that meet only in `shown_log_`.
LogTab::LogTab(TabHost& host) : host_(host)
{
    using namespace widgets;
    QGridLayout* grid = tab_page::grid(*this, QStringLiteral("BMS Log:"));
    button_download_log_ = button(this, QStringLiteral("Download Log"),
                                  with_shortcut(QStringLiteral("Download the 32 log records"), QStringLiteral("Ctrl+L")));
    button_verbose_log_ = button(this, QStringLiteral("Verbose Log"),
                                 with_shortcut(QStringLiteral("Download the verbose log line"),
                                               QStringLiteral("Ctrl+Shift+L")));
    button_save_log_ = button(this, QStringLiteral("Save Log..."),
                              with_shortcut(QStringLiteral("Save the log shown, byte for byte as received"),
                                            QStringLiteral("Ctrl+S")));
    tab_page::add_action(*grid, button_download_log_, tab_page::FIRST_COLUMN);
    tab_page::add_action(*grid, button_verbose_log_, tab_page::FIRST_COLUMN + 1);
    tab_page::add_action(*grid, button_save_log_, tab_page::FIRST_COLUMN + 2);
    status_ = tab_page::add_status_row(*this, *grid);
    view_log_ = new QPlainTextEdit(this);
    view_log_->setReadOnly(true);
    view_log_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_log_->setPlaceholderText(QStringLiteral("No log downloaded yet"));
    // The records are as wide as the page, from the caption's edge.
    tab_page::add_results(*grid, view_log_, tab_page::CAPTION_COLUMN);

    QObject* receiver = host_.receiver();
    QObject::connect(button_download_log_, &QPushButton::clicked, receiver, [this] { start(false); });
    QObject::connect(button_verbose_log_, &QPushButton::clicked, receiver, [this] { start(true); });
    QObject::connect(button_save_log_, &QPushButton::clicked, receiver, [this] { save(); });
}

void LogTab::set_enabled(bool enabled)
{
    button_download_log_->setEnabled(enabled);
    button_verbose_log_->setEnabled(enabled);
    // Saving needs a log, not a free port, so `enabled` plays no part. Neither clear() nor the
    // methods that show a log touch this button; it follows `shown_log_` at the next call of this
    // method.
    button_save_log_->setEnabled(shown_log_.has_value());
}

void LogTab::clear()
{
    // The bytes to save, the note on a cut download and the text on screen go together, so that no
    // part of an earlier log is taken for the next one's.
    shown_log_.reset();
    kept_text_.clear();
    view_log_->clear();
}

void LogTab::start(bool verbose)
{
    // Tested before anything is cleared, so a refused start leaves the log on screen, still ready
    // to be saved.
    if (!host_.service_enabled())
        return;
    // The view fills anew as the records come.
    clear();
    // Records still waiting from an earlier download would otherwise be appended to this one's by
    // show_arriving().
    host_.shared()->records.clear();
    // Records are lines of their own; the verbose log is one long line.
    view_log_->setLineWrapMode(verbose ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    host_.begin(verbose ? Operation::Lverb : Operation::Log, [this, verbose](Worker& worker) {
        worker.open_port(verbose ? cellgate::Operation::Lverb : cellgate::Operation::Log);
        cellgate::LogArrivals arrivals(verbose);
        // Each record goes two ways: into `arrivals`, which is all that remains if the download
        // throws, since `download` is then never assigned, and to the worker for showing as it
        // comes.
        const cellgate::RecordArrived arrived = [&arrivals, &worker](int record, std::string_view bytes) {
            arrivals.arrived(record, bytes);
            worker.show_record(bytes);
        };
        cellgate::LogDownload download;
        try {
            download = verbose ? cellgate::download_lverb(worker.link(), worker.context(), arrived)
                               : cellgate::download_log(worker.link(), worker.context(), arrived);
        } catch (...) {
            // A pulled line or a stop: what came before it is the pack's
            // log all the same, recorded, shown and ready to be saved.
            if (arrivals.records() > 0) {
                const cellgate::LogDownload cut = arrivals.so_far();
                worker.keep_log(cut);
                try {
                    // The window gets the cut log before the exception leaves the body, so that
                    // the note is ready when failure_text() is asked for it. The closure borrows
                    // `cut` and `arrivals`, so it has to run before they go out of scope.
                    worker.on_window([this, &cut, &arrivals] {
                        keep_cut(cut, arrivals.records());
                    });
                } catch (const identpane::WindowGone&) {
                    // Nothing left to show it in; the failure is what ends the body.
                }
            }
            // Keeping the records does not turn the failure into a success: the same exception
            // goes on to end the operation.
            throw;
        }
        // Recorded before it is shown, since on_window() throws if the window has gone, and the
        // log would then be lost to the record as well.
        worker.keep_log(download);
        worker.on_window([this, &download, verbose] { show_log(download, verbose); });
    });
}

void LogTab::show_arriving()
{
    // Taking empties the shared list, so each record is appended once, however many have gathered
    // since the last call.
    const std::vector<std::string> records = host_.shared()->records.take();
    for (const std::string& record : records)
        view_log_->appendPlainText(log_display_text(record));
}

void LogTab::show_log(const cellgate::LogDownload& download, bool verbose)
{
    // Taken and dropped: left in the list, they would be appended a second time below the full
    // text set here.
    host_.shared()->records.take();  // all of them are in `download`
    // The bytes are kept as received, for saving; the view gets a display form that is not meant
    // to be turned back. Serial number and time are fixed now, since the suggested file name is
    // made from them later.
    shown_log_ = ShownLog{download.bytes, host_.pack().serial_number, QDateTime::currentDateTime(), verbose};
    view_log_->setPlainText(log_display_text(download.bytes));
    QString text = verbose ? QStringLiteral("Verbose log line received, %1 bytes").arg(download.bytes.size())
                           : QStringLiteral("32 records received, %1 bytes").arg(download.bytes.size());
    // A complete log ends in a plain full stop; otherwise a semicolon and what is missing come
    // before it.
    text += download.complete() ? QStringLiteral(".")
                                : QStringLiteral("; ") + QString::fromStdString(download.missing_text()) + QLatin1Char('.');
    host_.show_outcome(Operation::Log, text);
}

void LogTab::keep_cut(const cellgate::LogDownload& download, std::size_t records)
{
    host_.shared()->records.take();  // all of them are in `download`
    shown_log_ = ShownLog{download.bytes, host_.pack().serial_number, QDateTime::currentDateTime(),
                          download.verbose};
    view_log_->setPlainText(log_display_text(download.bytes));
    // Only stored here, not shown: the failure has yet to be reported, and failure_text() adds
    // this to its message. With 12 records it begins "12 of 32 records received and kept".
    kept_text_ = QStringLiteral("%1 of 32 records received and kept, %2 bytes").arg(records).arg(download.bytes.size());
    if (!download.complete())
        kept_text_ += QStringLiteral("; ") + QString::fromStdString(download.missing_text());
    kept_text_ += QLatin1Char('.');
}

QString LogTab::failure_text(const QString& outcome)
{
    if (kept_text_.isEmpty())
        return outcome;
    // The outcome may or may not end in a full stop: "Stopped" and "Stopped." are both followed by
    // one stop, a space and the note.
    const QString text = outcome + (outcome.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". ")) +
                         kept_text_;
    // Told once: a later failure that kept nothing must not repeat the note.
    kept_text_.clear();
    return text;
}

void LogTab::save()
{
    // The button can lag behind `shown_log_`, so the log itself is tested as well.
    if (!shown_log_)
        return;
    // A copy, because the file dialog runs its own event loop: a download going on meanwhile may
    // clear or replace `shown_log_` before a path is chosen.
    const ShownLog log = *shown_log_;
    const QString suggested = file_places::start_at(default_log_name(log.serial_number, log.when, log.verbose));
    const QString path = QFileDialog::getSaveFileName(host_.window_widget(), QStringLiteral("Save Log"), suggested,
                                                      QStringLiteral("Log files (*.log);;All files (*)"));
    // An empty path means that the dialog was cancelled; the status line keeps its text.
    if (path.isEmpty())
        return;
    file_places::chosen(path);
    try {
        // Writes the bytes as received, not the text of the view. A failure comes as an exception
        // and ends in a box, so the line below speaks only of a file that was written.
        cellgate::OutputFile(file_path(path)).commit(log.bytes);
    } catch (const std::exception& error) {
        show_error(host_.window_widget(), QStringLiteral("Log Not Saved"), QString::fromStdString(error.what()));
        return;
    }
    // Not an operation's outcome: saving may happen while one runs.
    status_.text->setText(QStringLiteral("Saved %1 bytes to %2.").arg(log.bytes.size()).arg(shown_path(path)));
    announce(*status_.text);
}

}  // namespace servicepane
