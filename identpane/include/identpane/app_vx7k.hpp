// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "cellgate/battery_vx_interface.hpp"
#include "frame/battery_data.hpp"
#include "frame/interface_selection.hpp"
#include "framewell/base_application.hpp"
#include "identpane/identpane_export.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace identpane {

namespace detail {
struct WindowShared;
}

// The identification window for VX7K packs: a port chooser, a button that
// renews the port list, an identify button, five result labels and a
// progress bar, all placed on `root`.
//
// Threads. Everything here runs on the UI thread except the identification
// worker. The worker reaches the window only by handing widget operations to
// the UI thread and waiting for each (UiHandoff, identpane/ui_handoff.hpp);
// those run only while the window (and its root) still exists, so a window
// may be destroyed at any time, also while an identification waits on a
// silent pack: the worker then finishes on its own without touching it. What
// the worker shares with the window (the battery record, the battery
// interface, `identifying`) lives in a block that the two hold together;
// `battery`, `cellgate` and `identifying` refer into it.
//
// The port list. The combo box starts with the selection record's list;
// "R" renews that record, and the next refresh run shows the renewed list in
// the combo box, keeping the chosen port when it is still there (nothing is
// chosen when it is gone). The list is not renewed while an identification
// runs, so the port in use never changes under the worker.
class IDENTPANE_EXPORT AppVX7K : public framewell::BaseApplication {
public:
    // Builds the widgets on `root` and starts the 100 ms refresh. `opener`
    // opens the battery interface's ports (init_serial when empty); a window
    // built on this one passes its own to see or decorate every port.
    explicit AppVX7K(QWidget* root, cellgate::PortOpener opener = {});
    ~AppVX7K() override;

    // The text of the box that tells why the chosen port did not open, from
    // the port's own `failure`: "COM Port not available".
    virtual QString port_failure_text(const QString& failure) const;

private:
    std::shared_ptr<detail::WindowShared> shared_;

protected:
    // Keeps `battery`, `cellgate` and `identifying` alive for as long as the
    // holder keeps it, also after the window is gone: a worker of a window
    // built on this one holds it while it uses them.
    std::shared_ptr<const void> hold_shared_state() const;

    // What ended the last identification early ("No Battery Connected: R209
    // - no match found"), empty when it succeeded; set before the worker's
    // closing steps, so it holds once `identifying` reads false.
    std::string identification_failure() const;
    // That identification's port opened, and the pack did not answer as
    // its firmware would (silent, or in other words): it may answer only
    // its bootloader. Set with the failure.
    bool identification_failed_at_pack() const;


public:
    data::BatteryData& battery;            // shown by the refresh, filled by the worker
    cellgate::BatteryVxInterface& cellgate; // bound to `battery`; used by the worker only
    data::InterfaceSelection interfaces;   // UI thread only
    bool lock_identify = false;            // true disables both buttons; set from outside
    std::atomic<bool>& identifying;        // from the click until the worker's last step

    QLabel* label_interface = nullptr;
    QComboBox* dropdown = nullptr;
    QPushButton* button_refresh = nullptr;
    QLabel* label_identify = nullptr;
    QPushButton* button_identify = nullptr;
    QLabel* label_type = nullptr;
    QLabel* label_serial_number = nullptr;
    QLabel* label_firmware = nullptr;
    QLabel* label_bms_serial = nullptr;
    QLabel* label_unit_id = nullptr;
    QProgressBar* progressbar = nullptr;

    void init_vx7k_widgets();

    // One refresh run: shows the record, passes the chosen port to
    // `interfaces`, resets the record when the choice changed, sets the
    // buttons' states, and arms the next run 100 ms later. Never blocks: the
    // record's guard is taken once, for a snapshot.
    void update_appvx7k();

    void lock_identify_button();
    void lock_refresh_button();

    // The identify button's command: locks the controls, shows the running
    // progress bar, sets `identifying` and starts the worker on a daemon
    // thread. Does nothing while an identification runs.
    void start_identification();

    // The worker's body: one identification of the chosen port, with its
    // message boxes and closing steps. start_identification runs it on a new
    // thread; called directly, it runs on the caller's thread.
    void identify_battery();

    // Expires once the window and its last worker are both gone, that is,
    // when nothing the worker used is left.
    std::weak_ptr<const void> shared_state() const;

private:
    void show_port_list();

    std::vector<std::string> shown_list_;  // the list the combo box was last filled from
};

}  // namespace identpane
