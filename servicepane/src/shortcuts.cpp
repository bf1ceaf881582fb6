// The window's keyboard shortcuts, each also named in its button's tooltip,
// and the About box.
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>

#include "service_shared.hpp"
#include "servicepane/service_window.hpp"

namespace servicepane {

namespace {

// A shortcut presses its button, so it does exactly what a click does and
// nothing while the button is disabled.
void press_on(QWidget* root, const char* keys, QPushButton* button)
{
    auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), root);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
        if (button->isEnabled())
            button->click();
    });
}

}  // namespace

void ServiceWindow::build_shortcuts()
{
    press_on(root, "Ctrl+I", button_identify);
    press_on(root, "Ctrl+L", button_download_log);
    press_on(root, "Ctrl+Shift+L", button_verbose_log);
    press_on(root, "Ctrl+T", button_read_strings);
    press_on(root, "Ctrl+U", button_update_firmware);
    press_on(root, "Ctrl+S", button_save_log);
    press_on(root, "F12", button_console);
    auto* stop = new QShortcut(QKeySequence(Qt::Key_Escape), root);
    QObject::connect(stop, &QShortcut::activated, shared_receiver(), [this] { stop_operation(); });
}

void ServiceWindow::show_about()
{
    QMessageBox::about(root, QStringLiteral("About packwarden"),
                       QStringLiteral("<p><b>packwarden</b> %1</p>"
                                      "<p>Service tool for VX7K battery packs: identification, unit address, "
                                      "firmware update, logs, string states and maintenance over the BMS "
                                      "console.</p><p>Qt %2</p>")
                           .arg(QStringLiteral(PACKWARDEN_VERSION), QString::fromLatin1(qVersion())));
}

QObject* ServiceWindow::shared_receiver() const
{
    return shared_->handoff->receiver();
}

}  // namespace servicepane
