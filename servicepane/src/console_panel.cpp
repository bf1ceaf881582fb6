// SPDX-License-Identifier: Apache-2.0
// The console view: the newest commands and answers, and Mismatch lines,
// with a count of the older ones it no longer holds; Save Console... writes
// every line since the window opened.
#include <algorithm>
#include <utility>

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
#include <QTimer>

#include "cellgate/output_file.hpp"
#include "chosen_path.hpp"
#include "console_log.hpp"
#include "file_places.hpp"
#include "message_boxes.hpp"
#include "servicepane/console_panel.hpp"
#include "servicepane/service_window.hpp"
#include "widget_events.hpp"
#include "widgets.hpp"

namespace servicepane {

namespace {

using namespace widgets;

constexpr int HEADER_Y = 10;
// The lines the view takes in one turn of the event loop, a few milliseconds
// of its work: an unpaced update traces thousands between two refreshes,
// and taken at once they stalled the window for tens of milliseconds.
constexpr std::size_t CONSOLE_LINES_PER_TURN = 400;

}  // namespace

ConsolePanel::ConsolePanel(QWidget* parent, std::shared_ptr<ConsoleLog> console, QObject* receiver)
    : QWidget(parent), console_(std::move(console))
{
    hide();
    place(*label(this, QStringLiteral("Console:")), CAPTION_X, HEADER_Y + BUTTON_RAISE);
    button_save_console_ = button(this, QStringLiteral("Save Console..."),
                                  QStringLiteral("Save every line shown here to a file"));
    place(*button_save_console_, COLUMN_X[0], HEADER_Y);
    view_console_ = new QPlainTextEdit(this);
    view_console_->setReadOnly(true);
    view_console_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_console_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view_console_->setPlaceholderText(QStringLiteral("Nothing sent to a pack yet"));
    // As many lines as the log keeps in memory: the view's own copy is
    // bounded with it, and it keeps no undo steps, one for every line added.
    view_console_->setMaximumBlockCount(static_cast<int>(ConsoleLog::KEPT_LINES));
    view_console_->setUndoRedoEnabled(false);
    label_console_dropped_ = label(this);
    label_console_dropped_->hide();
    QObject::connect(button_save_console_, &QPushButton::clicked, receiver, [this] { save(); });
    on_resize(this, receiver, [this] { lay_out(); });
}

void ConsolePanel::lay_out()
{
    place(*label_console_dropped_, COLUMN_X[0] + button_save_console_->width() + MARGIN, HEADER_Y + BUTTON_RAISE);
    const int top = HEADER_Y + button_save_console_->height() + MARGIN / 2;
    view_console_->setGeometry(CAPTION_X, top, std::max(0, width() - 2 * MARGIN),
                               std::max(0, height() - top - MARGIN / 2));
}

void ServiceWindow::toggle_console()
{
    const bool open = !console_panel->isVisibleTo(root);
    console_panel->setVisible(open);
    console_panel->view_console()->horizontalScrollBar()->setValue(0);  // opens at its left edge, where the times are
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

void ConsolePanel::refresh()
{
    const ConsoleLog::Lines got = console_->lines_from(lines_shown_, CONSOLE_LINES_PER_TURN);
    if (got.lines.empty())
        return;
    // The rest in the turns after this one, each after the events queued
    // meanwhile; one turn is asked for at a time.
    if (got.next < console_->size() && !turn_asked_) {
        turn_asked_ = true;
        QTimer::singleShot(0, this, [this] {
            turn_asked_ = false;
            refresh();
        });
    }
    QStringList text;
    for (const std::string& line : got.lines)
        text << QString::fromStdString(line);
    // New lines scroll the view down, never sideways: the times stay in view.
    QScrollBar& across = *view_console_->horizontalScrollBar();
    const int left = across.value();
    view_console_->appendPlainText(text.join(QLatin1Char('\n')));
    across.setValue(left);
    lines_shown_ = got.next;
    const std::size_t held = static_cast<std::size_t>(view_console_->blockCount());
    if (lines_shown_ > held) {
        label_console_dropped_->setText(QStringLiteral("%1 older lines not shown; Save Console... writes them too")
                                            .arg(QLocale().toString(static_cast<qulonglong>(lines_shown_ - held))));
        label_console_dropped_->adjustSize();
        label_console_dropped_->show();
    }
}

void ConsolePanel::save()
{
    if (console_->size() == 0)
        return;
    const QString suggested = file_places::start_at(
        QStringLiteral("packwarden_console_%1.txt")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"))));
    const QString path = QFileDialog::getSaveFileName(window(), QStringLiteral("Save Console"), suggested,
                                                      QStringLiteral("Text files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    file_places::chosen(path);
    const ConsoleLog::Session session = console_->session();
    try {
        cellgate::OutputFile(file_path(path)).commit(session.bytes);
    } catch (const std::exception& error) {
        show_error(window(), QStringLiteral("Console Not Saved"), QString::fromStdString(error.what()));
        return;
    }
    if (!session.whole)
        show_error(window(), QStringLiteral("Console Saved in Part"),
                   QStringLiteral("The console's temporary file could not be written: only the newest lines were "
                                  "saved."));
}

}  // namespace servicepane
