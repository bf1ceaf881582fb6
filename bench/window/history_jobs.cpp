// SPDX-License-Identifier: Apache-2.0
// The History tab of a pack with a production line's worth of records: the
// window identifies the pack, and the tab shows its records, from the click
// to the first rows in the table; and the window's memory once it has,
// beside the same window idle before it.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QWidget>

#include "bench/table.hpp"
#include "event_wait.hpp"
#include "history_model.hpp"
#include "servicebook/history.hpp"
#include "servicepane/history_tab.hpp"
#include "servicepane/service_window.hpp"
#include "window_jobs.hpp"

namespace windowbench {

namespace {

using namespace std::chrono_literals;

// A store whose pack `serial` has `records` records, made by SQLite itself.
std::string filled_store(const QTemporaryDir& folder, const std::string& serial, int records)
{
    const std::string path = folder.filePath(QStringLiteral("history.sqlite")).toStdString();
    servicebook::History::open(path, {"bench-window", "1"});
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-window-fill"));
        db.setDatabaseName(QString::fromStdString(path));
        QSqlQuery fill(db);
        if (!db.open() ||
            !fill.exec(QString::fromStdString(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(records) +
                ") INSERT INTO operations (started_at, ended_at, os_user, host, tool_version, port, operation, "
                "outcome, serial_number, bms_serial, unit_id, firmware) SELECT 1767225600000 + i * 31000, "
                "1767225600000 + i * 31000 + 900, 'line', 'bench1', 'vx7k 0.1.0', '/dev/ttyUSB3', 'identify', 'ok', '" +
                serial + "', 'BMS_0815', 17, 'FW 3.04' FROM n")))
            throw std::runtime_error("cannot fill the store: " + fill.lastError().text().toStdString());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-window-fill"));
    return path;
}

class HistoryWindowBench final : public WindowBench {
public:
    HistoryWindowBench(vx7ksim::Options options, bool quick)
        : records_(quick ? 10000 : 100000),
          runs_(quick ? 3 : 9),
          serial_(options.identity.serial_number),
          sim_((options.register_port = false, std::move(options))),
          store_(filled_store(folder_, serial_, records_)),
          window_(&root_, {.port = sim_.port_path(), .remember_port = false}, {.url = store_})
    {
        root_.show();
        window_.tabs->setCurrentWidget(window_.history_tab);
        run_events_until([this] { return window_.button_identify->isEnabled(); }, 10s, "its identify button enabled");
        idle_kib_ = resident_kib();
        QObject::connect(window_.history_tab->history_model(), &QAbstractItemModel::modelReset, &root_,
                         [this] { ++shown_; });
    }

    std::vector<WindowJob> jobs() override
    {
        WindowJob job;
        job.name = "identify, " + std::to_string(records_ / 1000) + "k rows";
        job.runs = runs_;
        job.ready = [this] { return window_.button_identify->isEnabled(); };
        job.start = [this] {
            shown_before_ = shown_;
            window_.button_identify->click();
        };
        // Until the tab has shown the pack's records anew.
        job.running = [this] {
            return shown_ == shown_before_ || window_.history_tab->table_history()->model()->rowCount() == 0;
        };
        job.succeeded = [this] { return window_.values_current(); };
        job.time_bar = 0.2;
        job.after = [this] {
            const long now = resident_kib();
            bench::print({"7", "  window memory after them", bench::format("%.0f MB", now / 1024.0),
                          "idle window " + bench::format("%.0f MB", idle_kib_ / 1024.0), "",
                          bench::bar("<= idle + 20 MB", now <= idle_kib_ + 20 * 1024)});
        };
        return {job};
    }

private:
    int records_;
    int runs_;
    QTemporaryDir folder_;
    std::string serial_;
    vx7ksim::Simulator sim_;
    std::string store_;
    QWidget root_;
    servicepane::ServiceWindow window_;
    long idle_kib_ = 0;
    int shown_ = 0;
    int shown_before_ = 0;
};

}  // namespace

std::unique_ptr<WindowBench> history_window(vx7ksim::Options options, bool quick)
{
    return std::make_unique<HistoryWindowBench>(std::move(options), quick);
}

}  // namespace windowbench
