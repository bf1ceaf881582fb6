// SPDX-License-Identifier: Apache-2.0
#include "servicepane/strings_tab.hpp"

#include <QDateTime>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "tab_page.hpp"
#include "tellwire/text.hpp"
#include "widgets.hpp"
#include "worker.hpp"

namespace servicepane {

namespace {

constexpr int STRINGS = 5;

}  // namespace

StringsTab::StringsTab(TabHost& host) : host_(host)
{
    using namespace widgets;
    QGridLayout* grid = tab_page::grid(*this, QStringLiteral("String States:"));
    button_read_strings_ = button(this, QStringLiteral("Read"),
                                  with_shortcut(QStringLiteral("Read the states of strings 1 to 5"), QStringLiteral("Ctrl+T")));
    tab_page::add_action(*grid, button_read_strings_, tab_page::FIRST_COLUMN);
    status_ = tab_page::add_status_row(*this, *grid);
    table_strings_ = new QTableWidget(STRINGS, 2, this);
    table_strings_->setHorizontalHeaderLabels({QStringLiteral("String"), QStringLiteral("State")});
    table_strings_->verticalHeader()->hide();
    table_strings_->verticalHeader()->setDefaultSectionSize(table_strings_->fontMetrics().height() + 10);
    table_strings_->horizontalHeader()->setStretchLastSection(true);
    table_strings_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int string = 1; string <= STRINGS; ++string) {
        table_strings_->setItem(string - 1, 0, new QTableWidgetItem(QStringLiteral("String %1").arg(string)));
        table_strings_->setItem(string - 1, 1, new QTableWidgetItem);
    }
    table_strings_->resizeColumnToContents(0);
    tab_page::add_results(*grid, table_strings_);

    QObject::connect(button_read_strings_, &QPushButton::clicked, host_.receiver(), [this] { start(); });
}

void StringsTab::set_enabled(bool enabled)
{
    button_read_strings_->setEnabled(enabled);
}

void StringsTab::clear()
{
    for (int row = 0; row < table_strings_->rowCount(); ++row)
        table_strings_->item(row, 1)->setText({});
}

void StringsTab::start()
{
    if (!host_.service_enabled())
        return;
    host_.begin(Operation::Strings, [this](Worker& worker) {
        worker.open_port(cellgate::Operation::Strings);
        const auto states = cellgate::read_string_states(worker.link(), {1, 2, 3, 4, 5}, worker.context());
        worker.on_window([this, &states] {
            QTableWidget& table = *table_strings_;
            for (const auto& [string, state] : states)
                table.item(string - 1, 1)->setText(QString::fromStdString(tellwire::escape_for_display(state)));
            host_.show_outcome(Operation::Strings,
                                QStringLiteral("Read at %1.")
                                    .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"))));
        });
    });
}

}  // namespace servicepane
