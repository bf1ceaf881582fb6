// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <QDateTime>
#include <QString>
#include <QWidget>

#include "cellgate/procedures.hpp"
#include "servicepane/tab_host.hpp"
#include "servicepane/servicepane_export.h"

class QPlainTextEdit;
class QPushButton;

namespace servicepane {

// The Log tab: the log downloads, fetched on a worker, shown read-only,
// saved only when asked and then exactly as received.
class SERVICEPANE_EXPORT LogTab : public QWidget {
public:
    explicit LogTab(TabHost& host);

    QPushButton* button_download_log() const { return button_download_log_; }
    QPushButton* button_verbose_log() const { return button_verbose_log_; }
    QPushButton* button_save_log() const { return button_save_log_; }
    QPlainTextEdit* view_log() const { return view_log_; }
    StatusRow& status() { return status_; }

    // The downloads follow the service area; Save follows the log shown.
    void set_enabled(bool enabled);
    // Does nothing while the service area is not enabled. The records
    // appear in the view as they arrive.
    void start(bool verbose);
    void save();
    // Another pack is identified: a log is of the pack it came from (the
    // history keeps it).
    void clear();
    // The records that arrived since the last look, at the end of the view.
    void show_arriving();
    // A failed download's outcome, with what it kept of the records that
    // arrived before it ended, if any.
    QString failure_text(const QString& outcome);

private:
    void show_log(const cellgate::LogDownload& download, bool verbose);
    // The download ended before its last record: what came stays shown and
    // can be saved.
    void keep_cut(const cellgate::LogDownload& download, std::size_t records);

    struct ShownLog {
        std::string bytes;
        std::string serial_number;
        QDateTime when;
        bool verbose = false;
    };

    TabHost& host_;
    QPushButton* button_download_log_ = nullptr;
    QPushButton* button_verbose_log_ = nullptr;
    QPushButton* button_save_log_ = nullptr;
    QPlainTextEdit* view_log_ = nullptr;
    StatusRow status_;
    std::optional<ShownLog> shown_log_;
    QString kept_text_;  // what a cut download kept, until its failure is told
};

}  // namespace servicepane
