// SPDX-License-Identifier: Apache-2.0
// The window's menu bar: every action the window offers, each with its
// key, the list of those keys, and the About box.
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include "servicepane/address_tab.hpp"
#include "servicepane/console_panel.hpp"
#include "servicepane/firmware_tab.hpp"
#include "servicepane/history_tab.hpp"
#include "servicepane/log_tab.hpp"
#include "servicepane/maintenance_tab.hpp"
#include "port_choice.hpp"
#include "service_shared.hpp"
#include "servicepane/strings_tab.hpp"
#include "servicepane/service_window.hpp"
#include "widget_events.hpp"

namespace servicepane {

namespace {

// Whose work the program is made of, and where their licences are. On
// Windows the installation ships its libraries, and their licences and
// notices in licenses\ beside the programs' folder; elsewhere the libraries
// are the system's.
QString licences_text()
{
    QString text = QStringLiteral("<p>packwarden is licensed under the Apache License 2.0.");
#ifdef _WIN32
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../licenses"));
    const QString shown = QDir::toNativeSeparators(folder).toHtmlEscaped();
    const QString place = QDir(folder).exists()
                              ? QStringLiteral("<a href=\"file:///%1\">%2</a>").arg(folder.toHtmlEscaped(), shown)
                              : shown;
    text += QStringLiteral(" It ships Qt (GNU LGPL 3), the MinGW-w64 runtime (GNU GPL 3 with the GCC Runtime "
                           "Library Exception), OpenSSL (Apache License 2.0) and PostgreSQL's libpq (PostgreSQL "
                           "Licence). Their licences and notices are in %1; README.txt there says which covers "
                           "which file.")
                .arg(place);
#endif
    return text + QStringLiteral("</p>");
}

QAction* add(QMenu* menu, const QString& text, const QString& keys = {})
{
    QAction* action = menu->addAction(text);
    if (!keys.isEmpty())
        action->setShortcut(QKeySequence(keys));
    // Also while the focus is in a view that would take the key (the log's,
    // the console's): the window's keys work from every view.
    action->setShortcutContext(Qt::WindowShortcut);
    return action;
}

// The page's first control that takes the Tab key, or else the tab bar: the
// focus leaves the header either way.
void focus_first_control(QWidget& page, QWidget& otherwise)
{
    for (QWidget* next = page.nextInFocusChain(); next != &page; next = next->nextInFocusChain()) {
        if (page.isAncestorOf(next) && next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    otherwise.setFocus(Qt::TabFocusReason);
}

}  // namespace

// An action that presses its button does exactly what a click does, and
// is greyed out, its key with it, while the button is.
QAction* ServiceWindow::press_on(QMenu* menu, const QString& text, QPushButton* button, const QString& keys)
{
    QAction* action = add(menu, text, keys);
    QObject::connect(action, &QAction::triggered, button, [button] {
        if (button->isEnabled())
            button->click();
    });
    action->setEnabled(button->isEnabled());
    on_enabled_change(button, action, [action, button] { action->setEnabled(button->isEnabled()); });
    return action;
}

QAction* ServiceWindow::press_on(QMenu* menu, QPushButton* button, Operation operation)
{
    const cellgate::OperationInfo& info = cellgate::operation_info(operation);
    return press_on(menu, QString::fromLatin1(info.menu_entry), button, QString::fromLatin1(info.shortcut));
}

// The button that starts `operation`, wherever it sits.
QPushButton* ServiceWindow::operation_button(Operation operation) const
{
    if (cellgate::operation_info(operation).maintenance)
        return maintenance_tab->button_of(operation);
    switch (operation) {
    case Operation::Identify: return button_identify;
    case Operation::SetAddress: return address_tab->button_change_address();
    case Operation::FirmwareUpdate: return firmware_tab->button_update_firmware();
    case Operation::Log: return log_tab->button_download_log();
    case Operation::Lverb: return log_tab->button_verbose_log();
    case Operation::Strings: return strings_tab->button_read_strings();
    default: return nullptr;  // the window runs it from no button of its own
    }
}

void ServiceWindow::build_menu_bar()
{
    menu_bar = new QMenuBar(root);
    QObject* receiver = shared_receiver();

    QMenu* file = menu_bar->addMenu(QStringLiteral("&File"));
    press_on(file, QStringLiteral("&Save Log..."), log_tab->button_save_log(), QStringLiteral("Ctrl+S"));
    press_on(file, QStringLiteral("Save &Console..."), console_panel->button_save_console(), QStringLiteral("Ctrl+Shift+S"));
    press_on(file, QStringLiteral("&Export History CSV..."), history_tab->button_export_history());
    press_on(file, QStringLiteral("Save Stored &Log..."), history_tab->button_save_stored_log());
    file->addSeparator();
    QObject::connect(add(file, QStringLiteral("&Quit"), QStringLiteral("Ctrl+Q")), &QAction::triggered, receiver,
                     [this] { root->close(); });

    QMenu* pack = menu_bar->addMenu(QStringLiteral("&Pack"));
    press_on(pack, button_identify, Operation::Identify);
    press_on(pack, QStringLiteral("&Look for Ports"), button_refresh, QStringLiteral("Ctrl+R"));
    // Greyed out with "R": the port list stays as it is while a worker runs.
    QAction* network_port = add(pack, QStringLiteral("Add &Network Port..."), QStringLiteral("Ctrl+N"));
    QObject::connect(network_port, &QAction::triggered, receiver, [this] {
        if (button_refresh->isEnabled())
            port_choice_->add_network_port();
    });
    network_port->setEnabled(button_refresh->isEnabled());
    on_enabled_change(button_refresh, network_port,
                      [this, network_port] { network_port->setEnabled(button_refresh->isEnabled()); });
    // The operations of the table in its order, the maintenance commands
    // apart; an update's recovery is the update's second entry.
    pack->addSeparator();
    for (const cellgate::OperationInfo& info : cellgate::operations()) {
        if (info.menu_entry.empty() || info.maintenance || info.operation == Operation::Identify)
            continue;
        press_on(pack, operation_button(info.operation), info.operation);
        if (info.operation == Operation::FirmwareUpdate)
            press_on(pack, QStringLiteral("Recover Fir&mware..."), firmware_tab->button_recover_firmware(),
                     QStringLiteral("Ctrl+Shift+U"));
    }
    pack->addSeparator();
    for (const cellgate::OperationInfo& info : cellgate::operations()) {
        if (info.maintenance)
            press_on(pack, operation_button(info.operation), info.operation);
    }
    pack->addSeparator();
    action_stop = add(pack, QStringLiteral("S&top"), QStringLiteral("Esc"));
    QObject::connect(action_stop, &QAction::triggered, receiver, [this] { stop_operation(); });

    QMenu* view = menu_bar->addMenu(QStringLiteral("&View"));
    press_on(view, QStringLiteral("&Console"), button_console, QStringLiteral("F12"));
    view->addSeparator();
    for (int index = 0; index < tabs->count(); ++index) {
        QAction* action = add(view, QStringLiteral("&%1 %2").arg(index + 1).arg(tabs->tabText(index)),
                              QStringLiteral("Alt+%1").arg(index + 1));
        QObject::connect(action, &QAction::triggered, receiver, [this, index] {
            tabs->setCurrentIndex(index);
            focus_first_control(*tabs->widget(index), *tabs->tabBar());
        });
    }
    QAction* next = add(view, QStringLiteral("&Next Tab"), QStringLiteral("Ctrl+Tab"));
    QObject::connect(next, &QAction::triggered, receiver,
                     [this] { tabs->setCurrentIndex((tabs->currentIndex() + 1) % tabs->count()); });
    QAction* previous = add(view, QStringLiteral("&Previous Tab"), QStringLiteral("Ctrl+Shift+Tab"));
    QObject::connect(previous, &QAction::triggered, receiver,
                     [this] { tabs->setCurrentIndex((tabs->currentIndex() + tabs->count() - 1) % tabs->count()); });

    QMenu* help = menu_bar->addMenu(QStringLiteral("&Help"));
    QObject::connect(add(help, QStringLiteral("&Keyboard Shortcuts"), QStringLiteral("F1")), &QAction::triggered,
                     receiver, [this] { show_keys(); });
    QObject::connect(add(help, QStringLiteral("&About")), &QAction::triggered, receiver, [this] { show_about(); });
}

QString ServiceWindow::keys_text() const
{
    QString text;
    for (QAction* menu : menu_bar->actions()) {
        for (QAction* action : menu->menu()->actions()) {
            if (action->shortcut().isEmpty())
                continue;
            text += QStringLiteral("%1\t%2: %3\n")
                        .arg(action->shortcut().toString(QKeySequence::NativeText), menu->text().remove('&'),
                             action->text().remove('&'));
        }
    }
    return text + QStringLiteral("Alt and the underlined letter\ta menu, or a button of a question");
}

// The keys in one column and what they do in the next, lined up whatever
// the font: a table rather than tab stops.
void ServiceWindow::show_keys()
{
    QString rows;
    for (const QString& line : keys_text().split(QLatin1Char('\n'))) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        rows += QStringLiteral("<tr><td style=\"padding-right: 16px\">%1</td><td>%2</td></tr>")
                    .arg(cells.value(0).toHtmlEscaped(), cells.value(1).toHtmlEscaped());
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("Keyboard Shortcuts"),
                    QStringLiteral("<table>%1</table>").arg(rows), QMessageBox::Ok, root);
    box.setTextFormat(Qt::RichText);
    box.exec();
}

void ServiceWindow::show_about()
{
    QMessageBox::about(root, QStringLiteral("About packwarden"),
                       QStringLiteral("<p><b>packwarden</b> %1</p>"
                                      "<p>Service tool for VX7K battery packs: identification, unit address, "
                                      "firmware update, logs, string states and maintenance over the BMS "
                                      "console.</p><p>Qt %2</p>%3")
                           .arg(QStringLiteral(PACKWARDEN_VERSION), QString::fromLatin1(qVersion()), licences_text()));
}

QObject* ServiceWindow::shared_receiver() const
{
    return shared_->handoff->receiver();
}

}  // namespace servicepane
