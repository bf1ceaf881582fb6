// SPDX-License-Identifier: Apache-2.0
// The console view: the newest commands and answers, and Mismatch lines,
// with a count of the older ones it no longer holds; Save Console... writes
// every line since the window opened.
#include <algorithm>

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>

#include "cellgate/output_file.hpp"
#include "chosen_path.hpp"
#include "console_log.hpp"
#include "file_places.hpp"
#include "message_boxes.hpp"
#include "service_shared.hpp"
#include "servicepane/service_window.hpp"
#include "widget_events.hpp"
#include "widgets.hpp"

namespace servicepane {

namespace {

using namespace widgets;

constexpr int HEADER_Y = 10;

}  // namespace

void ServiceWindow::build_console_panel()
{
    console_panel = new QWidget(root);
    console_panel->hide();
    place(*label(console_panel, QStringLiteral("Console:")), CAPTION_X, HEADER_Y + BUTTON_RAISE);
    button_save_console = button(console_panel, QStringLiteral("Save Console..."),
                                 QStringLiteral("Save every line shown here to a file"));
    place(*button_save_console, COLUMN_X[0], HEADER_Y);
    view_console = new QPlainTextEdit(console_panel);
    view_console->setReadOnly(true);
    view_console->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_console->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view_console->setPlaceholderText(QStringLiteral("Nothing sent to a pack yet"));
    // As many lines as the log keeps in memory: the view's own copy is
    // bounded with it, and it keeps no undo steps, one for every line added.
    view_console->setMaximumBlockCount(static_cast<int>(ConsoleLog::KEPT_LINES));
    view_console->setUndoRedoEnabled(false);
    label_console_dropped = label(console_panel);
    label_console_dropped->hide();
    QObject::connect(button_save_console, &QPushButton::clicked, shared_receiver(), [this] { save_console(); });
    on_resize(console_panel, shared_receiver(), [this] { lay_out_console(); });
}

void ServiceWindow::lay_out_console()
{
    place(*label_console_dropped, COLUMN_X[0] + button_save_console->width() + MARGIN, HEADER_Y + BUTTON_RAISE);
    const int top = HEADER_Y + button_save_console->height() + MARGIN / 2;
    view_console->setGeometry(CAPTION_X, top, std::max(0, console_panel->width() - 2 * MARGIN),
                              std::max(0, console_panel->height() - top - MARGIN / 2));
}

void ServiceWindow::toggle_console()
{
    const bool open = !console_panel->isVisibleTo(root);
    console_panel->setVisible(open);
    view_console->horizontalScrollBar()->setValue(0);  // opens at its left edge, where the times are
    button_console->setText(open ? QStringLiteral("Hide Console") : QStringLiteral("Console"));
    // The window grows by the panel while it is open, as far as the screen
    // has room, so that the service area keeps its room; what is left
    // scrolls.
    if (open) {
        const int room = root->screen()->availableGeometry().bottom() - root->frameGeometry().bottom();
        console_growth_ = std::clamp(room, 0, CONSOLE_HEIGHT);
        root->resize(root->width(), root->height() + console_growth_);
    } else {
        root->resize(root->width(), root->height() - console_growth_);
        console_growth_ = 0;
    }
    lay_out();
}

void ServiceWindow::refresh_console()
{
    const ConsoleLog::Lines got = shared_->console->lines_from(console_lines_shown_);
    if (got.lines.empty())
        return;
    QStringList text;
    for (const std::string& line : got.lines)
        text << QString::fromStdString(line);
    // New lines scroll the view down, never sideways: the times stay in view.
    QScrollBar& across = *view_console->horizontalScrollBar();
    const int left = across.value();
    view_console->appendPlainText(text.join(QLatin1Char('\n')));
    across.setValue(left);
    console_lines_shown_ = got.next;
    const std::size_t held = static_cast<std::size_t>(view_console->blockCount());
    if (console_lines_shown_ > held) {
        label_console_dropped->setText(QStringLiteral("%1 older lines not shown; Save Console... writes them too")
                                           .arg(QLocale().toString(static_cast<qulonglong>(console_lines_shown_ - held))));
        label_console_dropped->adjustSize();
        label_console_dropped->show();
    }
}

void ServiceWindow::save_console()
{
    if (shared_->console->size() == 0)
        return;
    const QString suggested = file_places::start_at(
        QStringLiteral("packwarden_console_%1.txt")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"))));
    const QString path = QFileDialog::getSaveFileName(root, QStringLiteral("Save Console"), suggested,
                                                      QStringLiteral("Text files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    file_places::chosen(path);
    const ConsoleLog::Session session = shared_->console->session();
    try {
        cellgate::OutputFile(file_path(path)).commit(session.bytes);
    } catch (const std::exception& error) {
        show_error(root, QStringLiteral("Console Not Saved"), QString::fromStdString(error.what()));
        return;
    }
    if (!session.whole)
        show_error(root, QStringLiteral("Console Saved in Part"),
                   QStringLiteral("The console's temporary file could not be written: only the newest lines were "
                                  "saved."));
}

}  // namespace servicepane
