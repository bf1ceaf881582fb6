// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "port_list.hpp"

class QComboBox;
class QWidget;

namespace data {
class InterfaceSelection;
}
namespace identpane {
class UiHandoff;
}

namespace servicepane {

class PortWatch;

// The port chooser's list and its choice: the ports the system shows, kept
// up to date by a watch of its own, the network ports the technician typed
// in, what the system says of each, the port chosen at start and the one
// remembered for the next start. It owns no widget: it fills the
// identification window's list and chooser, which it is handed.
class PortChoice {
public:
    // What the choice asks of the window it serves.
    struct Window {
        QWidget* dialog_parent = nullptr;
        // The list may change now: no worker uses the port chosen.
        std::function<bool()> list_may_change;
        // The port the values shown were read on; empty while none are shown.
        std::function<std::string()> shown_port;
        // That port went away: it stays listed, and its values are no longer current.
        std::function<void()> shown_port_gone;
    };

    // `remember`: ports are kept among the settings for the next start.
    PortChoice(data::InterfaceSelection& interfaces, QComboBox& chooser, bool remember, Window window);
    ~PortChoice();
    PortChoice(const PortChoice&) = delete;
    PortChoice& operator=(const PortChoice&) = delete;

    // Lists the ports now and the network ports kept, chooses `named` (the
    // command line's, listed even where the system does not list it) or else
    // the port remembered, and watches the ports from then on, every
    // `interval`, handing each look to the UI thread through `handoff`.
    void start(const std::string& named, std::shared_ptr<identpane::UiHandoff> handoff,
               std::chrono::milliseconds interval);
    // Waits for a look under way to end: close the handoff first.
    void stop_watching();

    // The identification window just renewed its list ("Look for Ports").
    void renewed();
    // Keeps `port` for the next start.
    void remember(const std::string& port);
    // Asks for a port on a serial device server, lists it and chooses it.
    void add_network_port();

    // What the system says of the chosen port, of any listed one, and the
    // chosen port's name with its description, for the chooser's tooltip.
    QString description() const;
    QString description_of(const std::string& port) const;
    QString about() const;

private:
    void ports_found(const std::vector<PortEntry>& ports);
    void update_list();
    void choose_at_start(const std::string& port);
    void restore_network_ports();
    void take_network_port(const std::string& port);

    data::InterfaceSelection& interfaces_;
    QComboBox& chooser_;
    bool remember_;
    Window window_;
    std::vector<std::string> present_ports_;
    std::vector<std::string> extra_ports_;  // named on the command line or typed in
    std::map<std::string, QString> descriptions_;
    std::unique_ptr<PortWatch> watch_;
};

}  // namespace servicepane
