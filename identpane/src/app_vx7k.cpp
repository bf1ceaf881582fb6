// SPDX-License-Identifier: Apache-2.0
#include "identpane/app_vx7k.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QThread>
#include <QTimer>
#include <QtGlobal>

#include "cellgate/failure_text.hpp"
#include "cellgate/ports.hpp"
#include "frame/config.hpp"
#include "frame/thread_name.hpp"
#include "identpane/box_words.hpp"
#include "identpane/ui_handoff.hpp"

namespace identpane {

namespace detail {

// What the window and its workers hold together. It lives until the window
// and the last worker have both let go of it, so a worker never reaches
// into a destroyed window for any of it.
struct WindowShared {
    explicit WindowShared(cellgate::PortOpener opener) : cellgate(battery, std::move(opener)) {}

    data::BatteryData battery;
    cellgate::BatteryVxInterface cellgate;
    std::atomic<bool> identifying{false};

    // What ended the last identification early, in the words of its Info
    // box and their detail; empty when it did not.
    // `pack_failed`: the port opened, and the pack did not answer as its
    // firmware would.
    mutable std::mutex failure_guard;
    std::string failure;
    bool pack_failed = false;
    void set_failure(std::string text, bool by_pack = false)
    {
        const std::lock_guard lock(failure_guard);
        failure = std::move(text);
        pack_failed = by_pack;
    }

    // Where workers hand their widget operations; its receiver, a child of
    // root that the window closes first thing in its destructor, also
    // carries the refresh timer and the buttons' commands, so all of them
    // end with whichever of the window and root goes first. Set before any
    // worker starts.
    std::shared_ptr<UiHandoff> handoff;

    // The window while it exists. Read and written on the UI thread only.
    AppVX7K* window = nullptr;
};

}  // namespace detail

namespace {

using detail::WindowShared;

constexpr int REFRESH_INTERVAL_MS = 100;

// Runs `op` on the window on the UI thread and returns once it has run.
// Throws WindowGone when the window is gone before it could run, and what
// `op` threw if it failed. Called on the UI thread itself, runs it directly.
void on_ui(WindowShared& shared, const std::function<void(AppVX7K&)>& op)
{
    shared.handoff->run([&shared, &op] {
        if (!shared.window)
            throw WindowGone{};
        op(*shared.window);
    });
}

// A zero range is the progress bar's running (indeterminate) mode; an empty
// determinate range stops it.
void run_progress(QProgressBar& bar)
{
    bar.setRange(0, 0);
}

void stop_progress(QProgressBar& bar)
{
    bar.setRange(0, 1);
    bar.reset();
}

void stop_and_hide_progress(AppVX7K& window)
{
    stop_progress(*window.progressbar);
    window.progressbar->hide();
}

// Modal: returns when the user has closed the box. `window` must not be used
// after exec, since the window may have been destroyed while the box was up.
void show_info(AppVX7K& window, const QString& text, const QString& detail)
{
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Information, QStringLiteral("Info"), {}, QMessageBox::Ok, window.root);
    present(*box, text, detail);
    // Enter acknowledges, rather than expanding the details.
    box->setDefaultButton(QMessageBox::Ok);
    box->button(QMessageBox::Ok)->setFocus();
    box->exec();
    delete box.data();  // null when root went while the box was up
}

// The worker's body. Every widget operation goes through on_ui; the record
// and the battery interface are the shared block's, never the window's.
void run_identification(std::shared_ptr<WindowShared> shared)
{
    std::exception_ptr unhandled;
    try {
        shared->set_failure({});
        shared->battery.reset();

        std::string port;
        on_ui(*shared, [&port](AppVX7K& window) { port = window.dropdown->currentText().toStdString(); });

        std::optional<std::string> port_failure;
        try {
            shared->cellgate.set_interface(port);
            shared->cellgate.open_interface();
        } catch (const std::exception& error) {
            port_failure = error.what();
        } catch (...) {
            port_failure.emplace();
        }

        if (port_failure) {
            shared->set_failure("COM Port not available: " + *port_failure);
            on_ui(*shared, stop_and_hide_progress);
            on_ui(*shared, [detail = QString::fromStdString(*port_failure)](AppVX7K& window) {
                show_info(window, window.port_failure_text(detail), detail);
            });
            shared->battery.reset();
        } else {
            std::optional<std::string> failure;
            try {
                if (config::NO_BATTERY)
                    shared->battery.sample();
                else
                    shared->cellgate.identify_battery();
            } catch (const std::exception&) {
                // With what happened on the line: the pack's answer, its
                // silence, or a line that went away.
                failure = cellgate::failure_message(std::current_exception(), shared->cellgate);
            } catch (...) {
                failure.emplace();
            }
            if (failure) {
                shared->set_failure("No Battery Connected: " + *failure, true);
                on_ui(*shared, stop_and_hide_progress);
                // The pack's own words (an unexpected answer, a line that
                // failed) tell a missing pack from one that answers wrongly.
                on_ui(*shared, [detail = QString::fromStdString(*failure)](AppVX7K& window) {
                    show_info(window, QStringLiteral("No Battery Connected"), detail);
                });
            }
        }
    } catch (const WindowGone&) {
        // Nothing left to show anything in; the closing steps still run.
    } catch (...) {
        unhandled = std::current_exception();
    }

    try {
        on_ui(*shared, [](AppVX7K& window) {
            stop_and_hide_progress(window);
            window.button_identify->setEnabled(true);
            window.dropdown->setEnabled(true);
        });
    } catch (const WindowGone&) {
    } catch (...) {
        if (!unhandled)
            unhandled = std::current_exception();
    }

    try {
        if (shared->cellgate.ser)
            shared->cellgate.ser->close();
    } catch (...) {
        // A port that will not close is no news to the technician.
    }
    // The port object belongs to this thread, which ends now; it must not be
    // destroyed later on another one.
    shared->cellgate.ser.reset();
    shared->identifying = false;

    if (unhandled) {
        try {
            std::rethrow_exception(unhandled);
        } catch (const std::exception& error) {
            qWarning("identification ended with an error: %s", error.what());
        } catch (...) {
            qWarning("identification ended with an unknown error");
        }
    }
}

// A text longer than the window has room for ends at the window's edge
// rather than past it: the window draws it there, cut.
void place(QWidget& widget, int x, int y)
{
    widget.adjustSize();
    if (const QWidget* parent = widget.parentWidget(); parent && widget.width() > parent->width() - x)
        widget.resize(std::max(1, parent->width() - x), widget.height());
    widget.move(x, y);
    widget.show();
}

void show_result(QLabel& label, int x, int y, const QString& text)
{
    label.setText(text);
    place(label, x, y);
}

QLabel* new_label(QWidget* root, const QString& text)
{
    auto* label = new QLabel(text, root);
    // Labels show the pack's texts: "x<u>y</u>" is what it sent, not markup.
    label->setTextFormat(Qt::PlainText);
    framewell::set_style(*label, framewell::STYLE_LABEL);
    return label;
}

QPushButton* new_button(QWidget* root, const QString& text)
{
    auto* button = new QPushButton(text, root);
    framewell::set_style(*button, framewell::STYLE_BUTTON);
    return button;
}

// FONT_LABEL, in the widget's own family where the system has no family of
// the name it gives: Windows knows no "Sans Serif" (fontconfig's alias), and
// Qt put a serif of the first fonts it found in its place.
QFont port_font(const QFont& own)
{
    QFont font = own;
    font.fromString(QString::fromStdString(config::FONT_LABEL));
    if (!QFontDatabase::hasFamily(font.family()))
        font.setFamily(own.family());
    return font;
}

// The width of a button whose text area holds `characters` digits.
int button_width(QPushButton& button, int characters)
{
    button.ensurePolished();
    const QFontMetrics metrics = button.fontMetrics();
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    const QSize text_area(metrics.horizontalAdvance(QLatin1Char('0')) * characters, metrics.height());
    return button.style()->sizeFromContents(QStyle::CT_PushButton, &option, text_area, &button).width();
}

// The width of a combo box whose text area holds `characters` digits; the
// popup list still widens to show long port names whole.
int combo_width(QComboBox& combo, int characters)
{
    combo.ensurePolished();
    const QFontMetrics metrics = combo.fontMetrics();
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    const QSize text_area(metrics.horizontalAdvance(QLatin1Char('0')) * characters, metrics.height());
    return combo.style()->sizeFromContents(QStyle::CT_ComboBox, &option, text_area, &combo).width();
}

// The combo box is ten characters wide; its list opens wide enough to show
// every port name whole.
void fill_ports(QComboBox& combo, const std::vector<std::string>& ports)
{
    for (const std::string& port : ports)
        combo.addItem(QString::fromStdString(port));
    QAbstractItemView& list = *combo.view();
    list.setMinimumWidth(list.sizeHintForColumn(0) + 2 * list.frameWidth());
}

}  // namespace

AppVX7K::AppVX7K(QWidget* root, cellgate::PortOpener opener)
    : BaseApplication(root),
      shared_(std::make_shared<detail::WindowShared>(std::move(opener))),
      battery(shared_->battery),
      cellgate(shared_->cellgate),
      interfaces(cellgate::available_ports),
      identifying(shared_->identifying)
{
    lock_identify = false;
    identifying = false;

    shared_->handoff = UiHandoff::create(root);
    shared_->window = this;
    try {
        init_vx7k_widgets();
        update_appvx7k();
    } catch (...) {
        shared_->window = nullptr;
        shared_->handoff->close();
        throw;
    }
}

AppVX7K::~AppVX7K()
{
    shared_->window = nullptr;
    // Stops the refresh timer and drops every widget operation still queued;
    // a worker waiting for one learns that the window is gone.
    shared_->handoff->close();
}

void AppVX7K::init_vx7k_widgets()
{
    label_interface = new_label(root, QStringLiteral("Select Serial Port:"));
    place(*label_interface, 20, 100);

    dropdown = new QComboBox(root);
    dropdown->setEditable(false);
    dropdown->setFont(port_font(dropdown->font()));
    fill_ports(*dropdown, interfaces.interface_list);
    shown_list_ = interfaces.interface_list;
    dropdown->setFixedWidth(combo_width(*dropdown, 10));
    place(*dropdown, 200, 99);

    button_refresh = new_button(root, QStringLiteral("R"));
    button_refresh->setFixedWidth(button_width(*button_refresh, 2));
    // On the receiver, so that a click after the window is gone reaches nothing.
    QObject::connect(button_refresh, &QPushButton::clicked, shared_->handoff->receiver(),
                     [this] { interfaces.refresh(); });
    place(*button_refresh, 340, 97);

    label_identify = new_label(root, QStringLiteral("Identify Battery:"));
    place(*label_identify, 20, 140);

    button_identify = new_button(root, QStringLiteral("Identify"));
    QObject::connect(button_identify, &QPushButton::clicked, shared_->handoff->receiver(),
                     [this] { start_identification(); });
    place(*button_identify, 200, 139);

    label_type = new_label(root, QString());
    label_serial_number = new_label(root, QString());
    label_firmware = new_label(root, QString());
    label_bms_serial = new_label(root, QString());
    label_unit_id = new_label(root, QString());
    for (QLabel* label : {label_type, label_serial_number, label_firmware, label_bms_serial, label_unit_id})
        label->hide();

    // A child of root: a widget without a parent would be a window of its own.
    progressbar = new QProgressBar(root);
    progressbar->setOrientation(Qt::Horizontal);
    progressbar->setTextVisible(false);
    progressbar->setFixedWidth(300);
    progressbar->hide();
}

void AppVX7K::update_appvx7k()
{
    const data::BatteryRecord record = battery.snapshot();
    if (record.connected) {
        button_identify->setText(QStringLiteral("Identified"));
        show_result(*label_type, 370, 140, QStringLiteral("Type: VX7K"));
        show_result(*label_serial_number, 540, 140,
                    QStringLiteral("SN:    ") + QString::fromStdString(record.serial_number));
        show_result(*label_firmware, 370, 180,
                    QStringLiteral("FW:   ") + QString::fromStdString(record.firmware_version_short));
        show_result(*label_bms_serial, 540, 180, QStringLiteral("BMS: ") + QString::fromStdString(record.bms_version));
        show_result(*label_unit_id, 200, 180, QStringLiteral("unit-id: ") + QString::number(record.unit_id));
    } else {
        button_identify->setText(QStringLiteral("Identify"));
        for (QLabel* label : {label_type, label_serial_number, label_firmware, label_bms_serial, label_unit_id})
            label->hide();
    }
    button_identify->adjustSize();

    if (!identifying)
        show_port_list();
    interfaces.update_interface(dropdown->currentText().toStdString());
    if (interfaces.interface_changed)
        battery.reset();

    lock_identify_button();
    lock_refresh_button();

    QTimer::singleShot(REFRESH_INTERVAL_MS, shared_->handoff->receiver(), [this] {
        try {
            update_appvx7k();
        } catch (const std::exception& error) {
            // Not re-armed: the refresh stops for the rest of the window's life.
            qWarning("window refresh stopped: %s", error.what());
        }
    });
}

void AppVX7K::show_port_list()
{
    if (interfaces.interface_list == shown_list_)
        return;
    const QString chosen = dropdown->currentText();
    dropdown->clear();
    fill_ports(*dropdown, interfaces.interface_list);
    shown_list_ = interfaces.interface_list;
    // A port that went away leaves nothing chosen; an empty choice takes the
    // first port, as the combo box does when it is built.
    int index = dropdown->findText(chosen);
    if (chosen.isEmpty() && dropdown->count() > 0)
        index = 0;
    dropdown->setCurrentIndex(index);
}

void AppVX7K::lock_identify_button()
{
    button_identify->setEnabled(!(lock_identify || interfaces.lock_identify || identifying));
}

void AppVX7K::lock_refresh_button()
{
    button_refresh->setEnabled(!(lock_identify || identifying));
}

void AppVX7K::start_identification()
{
    // The button is disabled below, but a caller may come another way.
    if (identifying)
        return;
    // The worker identifies the port chosen now; a choice made since the
    // last refresh run must not count as a change after the worker filled
    // the record, or the next run would clear what it just identified.
    interfaces.update_interface(dropdown->currentText().toStdString());

    button_identify->setEnabled(false);
    dropdown->setEnabled(false);
    run_progress(*progressbar);
    progressbar->move(250, 360);
    progressbar->show();
    identifying = true;

    // A daemon: nobody joins it, and the program may end while it runs. A
    // QThread, for the port (docs/threads.md). The thread object is deleted
    // on the UI thread once the thread has finished.
    QThread* worker = QThread::create([shared = shared_]() mutable { run_identification(std::move(shared)); });
    frame::name_thread(*worker, "pw-identify");
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void AppVX7K::identify_battery()
{
    run_identification(shared_);
}

std::weak_ptr<const void> AppVX7K::shared_state() const
{
    return shared_;
}

std::shared_ptr<const void> AppVX7K::hold_shared_state() const
{
    return shared_;
}

QString AppVX7K::port_failure_text(const QString&) const
{
    return QStringLiteral("COM Port not available");
}

std::string AppVX7K::identification_failure() const
{
    const std::lock_guard lock(shared_->failure_guard);
    return shared_->failure;
}

bool AppVX7K::identification_failed_at_pack() const
{
    const std::lock_guard lock(shared_->failure_guard);
    return shared_->pack_failed;
}

}  // namespace identpane
