// SPDX-License-Identifier: Apache-2.0
#include "servicepane/service_window.hpp"

#include <iostream>
#include <utility>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenuBar>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include "announcement.hpp"
#include "servicepane/console_panel.hpp"
#include "servicepane/identity_details.hpp"
#include "elided_label.hpp"
#include "servicepane/firmware_tab.hpp"
#include "servicepane/log_tab.hpp"
#include "servicepane/strings_tab.hpp"
#include "frame/config.hpp"
#include "framewell/base_application.hpp"
#include "history_access.hpp"
#include "item_view_access.hpp"
#include "message_boxes.hpp"
#include "outcome_title.hpp"
#include "port_choice.hpp"
#include "service_shared.hpp"
#include "step_view.hpp"
#include "tellwire/transport.hpp"
#include "traced_opener.hpp"
#include "widget_events.hpp"
#include "widgets.hpp"
#include "worker.hpp"

namespace servicepane {

namespace {

constexpr int REFRESH_INTERVAL_MS = 100;
constexpr std::chrono::milliseconds PORT_SCAN_INTERVAL{1000};
constexpr int INITIAL_WIDTH = 980;
constexpr int INITIAL_HEIGHT = 720;
// What a window manager's frame and title bar may take of the screen.
constexpr QSize FRAME_ALLOWANCE{16, 48};

}  // namespace

class ServiceWindow::JobEnds final : public detail::JobWindow {
public:
    explicit JobEnds(ServiceWindow& window) : window_(window) {}

    QWidget* dialog_parent() const override { return window_.root; }
    bool confirm(const QString& title, const QString& text, const QString& accept) override
    {
        return window_.confirm(title, text, accept);
    }
    void fail(Operation operation, const QString& message, bool stopped) override
    {
        window_.fail(operation, message, stopped);
    }
    void finish(Operation operation) override { window_.finish(operation); }
    void record_lost(const QString& message) override { window_.record_lost(message); }

private:
    ServiceWindow& window_;
};

ServiceWindow::ServiceWindow(QWidget* root, ServiceOptions options, HistoryOptions history)
    : ServiceWindow(root, std::move(options), std::move(history), std::make_shared<ConsoleLog>())
{
}

ServiceWindow::ServiceWindow(QWidget* root, ServiceOptions options, HistoryOptions history,
                             std::shared_ptr<ConsoleLog> console)
    : AppVX7K(root, traced_opener(console)), options_(std::move(options)), history_options_(std::move(history))
{
    serve_item_views_to_readers();  // before any view is asked for: a page not shown hides its cells
    shared_ = std::make_shared<detail::ServiceShared>(hold_shared_state(), battery, cellgate, console,
                                                      identpane::UiHandoff::create(root));
    job_ends_ = std::make_unique<JobEnds>(*this);
    shared_->window = job_ends_.get();
    // Mismatch lines join the console view; a program with no standard
    // output (a Windows one) would lose them otherwise.
    tellwire::set_mismatch_stream(console->mismatch_stream());
    port_choice_ = std::make_unique<PortChoice>(
        interfaces, *dropdown, options_.remember_port,
        PortChoice::Window{.dialog_parent = root,
                           .list_may_change = [this] { return !identifying && !working(); },
                           .shown_port = [this] { return battery.connected() ? identity->identified_port() : std::string(); },
                           .shown_port_gone = [this] { identity->identified_port_gone(); }});

    // The identification window's widgets move into the header of the
    // scrolled content, at their own places; the menu bar and the console
    // stay in view.
    scroll_area = new QScrollArea(root);
    scroll_area->setFrameShape(QFrame::NoFrame);
    scroll_area->setWidgetResizable(true);
    content = new QWidget;
    header = new QWidget(content);
    for (QWidget* child : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child == scroll_area || child->isWindow())
            continue;
        const bool shown = child->isVisibleTo(root);
        child->setParent(header);
        child->setVisible(shown);
    }
    scroll_area->setWidget(content);

    build_identification_area();
    build_service_area();
    console_panel = new ConsolePanel(root, console, shared_receiver());
    build_menu_bar();
    name_for_readers();
    // Room for the service area below the identification area, and for the
    // menu bar above it, as far as the screen has it.
    const QSize room = root->screen()->availableGeometry().size() - FRAME_ALLOWANCE;
    root->resize(QSize(INITIAL_WIDTH, INITIAL_HEIGHT + menu_bar->sizeHint().height()).boundedTo(room));

    QObject* receiver = shared_->handoff->receiver();
    for (QLabel* text : identity->pack_texts())
        elide_at_parent_edge(*text, widgets::MARGIN, receiver);
    on_resize(root, receiver, [this] { lay_out(); });
    on_resize(content, receiver, [this] { lay_out_content(); });
    on_close(root, receiver, [this] { return close_requested(); });
    lay_out();

    port_choice_->start(options_.port, shared_->handoff, PORT_SCAN_INTERVAL);
    auto* timer = new QTimer(receiver);
    QObject::connect(timer, &QTimer::timeout, receiver, [this] { refresh_service(); });
    timer->start(REFRESH_INTERVAL_MS);
    refresh_service();
}

ServiceWindow::~ServiceWindow()
{
    shared_->window = nullptr;
    // A worker waiting for a box this very thread holds open cannot end
    // before this returns; any other is asked to stop, and given the time of
    // the exchange it is in to do so.
    const bool may_wait = !shared_->handoff->running();
    shared_->handoff->close();
    port_choice_->stop_watching();
    shared_->stop = true;
    if (may_wait)
        shared_->wait_idle(std::chrono::milliseconds(static_cast<long long>(config::TIMEOUT * 3000) + 2000));
    close_history(may_wait);
    tellwire::set_mismatch_stream(std::cout);
}

// A scheme may leave the placeholder's grey as a light one has it, which
// does not read on a dark field: it is the field's text colour, paler,
// instead. Set on each field, since a style sheet keeps fields from taking
// their parent's palette.
void ServiceWindow::keep_placeholders_readable()
{
    if (placeholder_fields_.empty()) {
        for (QLineEdit* field : root->findChildren<QLineEdit*>())
            placeholder_fields_.push_back(field);
        for (QPlainTextEdit* field : root->findChildren<QPlainTextEdit*>())
            placeholder_fields_.push_back(field);
    }
    for (QWidget* field : placeholder_fields_) {
        QPalette palette = field->palette();
        bool changed = false;
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QColor text = root->palette().color(group, QPalette::Text);
            const QColor ground = root->palette().color(group, QPalette::Base);
            const QColor pale = QColor::fromRgbF(0.6f * text.redF() + 0.4f * ground.redF(),
                                                 0.6f * text.greenF() + 0.4f * ground.greenF(),
                                                 0.6f * text.blueF() + 0.4f * ground.blueF());
            if (palette.color(group, QPalette::PlaceholderText) != pale) {
                palette.setColor(group, QPalette::PlaceholderText, pale);
                changed = true;
            }
        }
        if (changed)
            field->setPalette(palette);
    }
}

bool ServiceWindow::working() const
{
    return shared_->working();
}

bool ServiceWindow::values_current() const
{
    return identity->values_current();
}

bool ServiceWindow::service_enabled() const
{
    return values_current() && !identifying && !working() && !history_blocks();
}

void ServiceWindow::values_read_now()
{
    identity->values_read_now();
}

bool ServiceWindow::recovery_possible() const
{
    return identity->recovery_possible();
}

void ServiceWindow::recovered(const data::BatteryRecord& pack, const std::string& port)
{
    identity->recovered(port);
    // What the tabs said was of the pack before; the recovery's outcome is
    // of this one.
    if (pack_state_.identified_as(pack.serial_number))
        clear_outcomes();
}

TabHost::~TabHost() = default;

const PackState& ServiceWindow::pack_state()
{
    for (const PackFact& fact : shared_->facts.take())
        pack_state_.told(fact);
    return pack_state_;
}

void ServiceWindow::refresh_service()
{
    identity->refresh();
    refresh_history_state();
    fit_header();
    refresh_progress();
    log_tab->show_arriving();
    console_panel->refresh();
    set_service_enabled();
    // A scheme switched while the window is open, too: a field takes the new
    // palette when its style polishes it, which no one event tells.
    keep_placeholders_readable();
}

void ServiceWindow::refresh_progress()
{
    const std::optional<Operation> running = pack_state().job();
    if (!running || outcome_shown_)
        return;
    const StepView view = step_view(*running, shared_->progress.read());
    StatusRow& row = status_of(*running);
    if (shared_->stop)
        row.text->setText(view.text + QStringLiteral(" (stopping)"));
    else
        row.text->setText(view.text);
    row.bar->setRange(0, view.maximum);
    row.bar->setValue(view.value);
}

void ServiceWindow::begin(Operation operation, std::function<void(Worker&)> body)
{
    const std::string port = dropdown->currentText().toStdString();
    port_choice_->remember(port);
    pack_state();  // what the job before told is in, before this one tells anything
    pack_state_.job_began(operation);
    outcome_shown_ = false;
    shared_->progress.clear();
    shared_->stop = false;
    shared_->set_working(true);

    // The identification window's own lock keeps both of its buttons off
    // until the operation ends.
    lock_identify = true;
    button_identify->setEnabled(false);
    button_refresh->setEnabled(false);
    dropdown->setEnabled(false);
    set_service_enabled();

    StatusRow& row = status_of(operation);
    tabs->setCurrentWidget(row.text->parentWidget());
    row.bar->show();
    row.stop->show();
    row.stop->setEnabled(true);
    refresh_progress();

    Worker::start(shared_, operation, port, std::move(body));
}

void ServiceWindow::close_job_question()
{
    // Whether to stop a job that is over no longer needs an answer.
    if (job_question_)
        job_question_->reject();
}

void ServiceWindow::fail(Operation operation, const QString& message, bool stopped)
{
    close_job_question();
    StatusRow& row = status_of(operation);
    row.bar->hide();
    row.stop->hide();
    const QString title = outcome_title(operation, stopped);
    // The status row keeps the cause in view once the box is closed, and
    // what a cut log download kept.
    // A stop's message is a sentence of its own; either way the row ends
    // with one full stop, whether or not the message brings its own.
    QString outcome = QStringLiteral("Failed: ") + message;
    if (stopped && !message.isEmpty())
        outcome = message.front().toUpper() + message.mid(1);
    if (!outcome.endsWith(QLatin1Char('.')))
        outcome += QLatin1Char('.');
    if (operation == Operation::Log || operation == Operation::Lverb)
        outcome = log_tab->failure_text(outcome);
    // Ended between its erase and its last page: the pack has no firmware.
    const bool without_firmware = pack_state().transfer_under_way();
    set_outcome(operation, outcome);
    if (without_firmware) {
        // The worst a service job can leave behind, told as such and kept
        // in red until an update of the pack completes.
        mark_status(operation, true);
        show_warning(root, QStringLiteral("Pack Without Firmware"),
                     QStringLiteral("%1: the pack has no working firmware until an update completes. Keep it "
                                    "connected and run the update again.")
                         .arg(title),
                     message);  // the window may be gone once it returns
        return;
    }
    show_info(root, title, message);  // the window may be gone once it returns
}

void ServiceWindow::finish(Operation operation)
{
    close_job_question();
    StatusRow& row = status_of(operation);
    row.bar->hide();
    row.stop->hide();
    pack_state();
    pack_state_.job_ended();
    lock_identify = history_blocks();
    dropdown->setEnabled(!identifying);
    set_service_enabled();
    reload_history();
}

void ServiceWindow::show_outcome(Operation operation, const QString& text)
{
    set_outcome(operation, text);
    announce(*status_of(operation).text);
}

void ServiceWindow::set_outcome(Operation operation, const QString& text)
{
    outcome_shown_ = true;
    status_of(operation).text->setText(text);
    if (operation == Operation::FirmwareUpdate)
        mark_status(operation, pack_state().without_firmware());
}

void ServiceWindow::clear_outcomes()
{
    for (const Operation operation : {Operation::SetAddress, Operation::FirmwareUpdate, Operation::Log,
                                      Operation::Strings, Operation::ActToFlash}) {  // one of each status row
        status_of(operation).text->clear();
        mark_status(operation, false);
    }
    firmware_tab->clear();
    strings_tab->clear();
    log_tab->clear();
}

void ServiceWindow::stop_operation()
{
    if (!pack_state().job() || shared_->stop)
        return;
    // Once the flash is erased a stop leaves the pack without firmware:
    // one key must not do that unasked.
    if (pack_state().transfer_under_way() &&
        !ask_to_confirm(root, QStringLiteral("Stop Firmware Update"),
                        without_firmware_warning() + QStringLiteral("\n\nStop the update now?"),
                        QStringLiteral("Stop Update"), QStringLiteral("Go On"), &job_question_))
        return;
    const std::optional<Operation> running = pack_state().job();
    if (!running)
        return;  // it ended while the question was up
    shared_->stop = true;
    status_of(*running).stop->setEnabled(false);
    refresh_progress();
}

QString ServiceWindow::without_firmware_warning()
{
    return QStringLiteral("The pack has no working firmware until an update completes. The flash is erased: an "
                          "update stopped before its last page leaves the pack unable to run, and it will need a "
                          "new update.");
}

void ServiceWindow::mark_status(Operation operation, bool warning)
{
    QLabel& text = *status_of(operation).text;
    framewell::set_style(text, warning ? framewell::STYLE_WARNING : framewell::STYLE_LABEL);
    // A style named anew takes effect once the widget is polished again.
    text.style()->unpolish(&text);
    text.style()->polish(&text);
}

bool ServiceWindow::status_marked(Operation operation) const
{
    const QLabel& text = *status_of(operation).text;
    return text.property(framewell::STYLE_PROPERTY).toString() == QLatin1String(framewell::STYLE_WARNING);
}

bool ServiceWindow::confirm(const QString& title, const QString& text, const QString& accept)
{
    return ask_to_confirm(root, title, text, accept);
}

bool ServiceWindow::close_requested()
{
    if (!working() && !identifying)
        return true;
    const QString text =
        pack_state().transfer_under_way()
            ? QStringLiteral("A firmware update is running. ") + without_firmware_warning() +
                  QStringLiteral("\n\nStop the update and close the window?")
            : QStringLiteral("An operation on the pack is running.\n\nStop it and close the window?");
    if (!ask_to_confirm(root, QStringLiteral("Close"), text, QStringLiteral("Stop and Close"), QStringLiteral("Go On"),
                        &job_question_))
        return false;
    shared_->stop = true;
    return true;
}

}  // namespace servicepane
