// SPDX-License-Identifier: Apache-2.0
// The string states, read on a worker into the table of strings 1 to 5.
#include <QDateTime>
#include <QLabel>
#include <QTableWidget>

#include "servicebook/history.hpp"
#include "servicepane/service_window.hpp"
#include "tellwire/text.hpp"
#include "worker.hpp"

namespace servicepane {

void ServiceWindow::start_string_states()
{
    if (!service_enabled())
        return;
    begin(Operation::StringStates, [](Worker& worker) {
        worker.open_port(cellgate::Operation::Strings);
        const auto states = cellgate::read_string_states(worker.link(), {1, 2, 3, 4, 5}, worker.context());
        worker.on_window([&states](ServiceWindow& window) {
            for (const auto& [string, state] : states)
                window.table_strings->item(string - 1, 1)->setText(
                    QString::fromStdString(tellwire::escape_for_display(state)));
            window.show_outcome(Operation::StringStates, QStringLiteral("Read at %1.").arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"))));
        });
    });
}

}  // namespace servicepane
