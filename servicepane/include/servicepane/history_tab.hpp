// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "servicebook/history.hpp"
#include "servicepane/servicepane_export.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace servicepane {

class HistoryModel;
class TabHost;

// The History tab: whether and where the window records, the identified
// pack's service history records, newest first, their export as CSV, and a
// stored log saved back byte for byte.
class SERVICEPANE_EXPORT HistoryTab : public QWidget {
public:
    explicit HistoryTab(TabHost& host);

    QCheckBox* check_record_history() const { return check_record_history_; }
    QLineEdit* edit_history_store() const { return edit_history_store_; }  // empty: the default file
    QPushButton* button_history_store() const { return button_history_store_; }
    QPushButton* button_export_history() const { return button_export_history_; }
    QPushButton* button_save_stored_log() const { return button_save_stored_log_; }
    QLabel* label_history_status() const { return label_history_status_; }
    QTableView* table_history() const { return table_history_; }
    HistoryModel* history_model() const { return model_; }

    // The records read so far, of the pack `serial`; the rest are read as
    // the table scrolls to them.
    const std::vector<servicebook::HistoryEntry>& entries() const;
    // The first page of `serial`'s records; `more` when it has others.
    void show_entries(const std::string& serial, std::vector<servicebook::HistoryEntry> entries, bool more);
    // The store's state in the status line; an export's or a save's outcome
    // stays there until the state changes.
    void tell_state(const QString& about);
    // Export and Save follow the records shown and the one chosen.
    void refresh_buttons();

    void export_csv();
    void save_stored_log();

private:
    // The page of `serial` after `after`, read on the history thread.
    void fetch_page(const std::string& serial, const servicebook::ListingPlace& after);
    // The selected record, if any.
    const servicebook::HistoryEntry* selected() const;

    TabHost& host_;
    QCheckBox* check_record_history_ = nullptr;
    QLineEdit* edit_history_store_ = nullptr;
    QPushButton* button_history_store_ = nullptr;
    QPushButton* button_export_history_ = nullptr;
    QPushButton* button_save_stored_log_ = nullptr;
    QLabel* label_history_status_ = nullptr;
    QTableView* table_history_ = nullptr;
    HistoryModel* model_ = nullptr;

    QString state_text_;  // the store's state as last told
};

}  // namespace servicepane
