// SPDX-License-Identifier: Apache-2.0
// The service window's jobs: the log download and the firmware update, each
// started from its button as a technician would, with the file dialog and
// the confirmation answered before the update's work begins.
#include <chrono>
#include <cstddef>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "bench/child.hpp"
#include "bench/page_file.hpp"
#include "bench/table.hpp"
#include "dialog_answers.hpp"
#include "event_wait.hpp"
#include "servicepane/firmware_tab.hpp"
#include "servicepane/log_tab.hpp"
#include "servicepane/service_window.hpp"
#include "window_jobs.hpp"

namespace windowbench {

namespace {

using namespace std::chrono_literals;

// A transfer long enough to span the window's refreshes and port scans
// (every 100 ms and every 1 s) on the paced line, short enough to be run a
// few times within the table's time: about 2.8 s, and 1.1 s with --quick.
// Short pages keep it so; the UI thread does the same for a page of any length.
struct TransferSize {
    std::size_t pages;
    std::size_t chars;  // a page's length; 9 at least, for its number
};
constexpr TransferSize FULL_TRANSFER{200, 64};
constexpr TransferSize QUICK_TRANSFER{100, 16};
// An update a window's console traces line by line, on an unpaced line.
constexpr TransferSize LONG_TRANSFER{100000, 16};
constexpr TransferSize LONG_QUICK_TRANSFER{10000, 16};

vx7ksim::Options service_pack(vx7ksim::Options options)
{
    // The window is given the pack's terminal as `packwarden --port` gives it.
    options.register_port = false;
    // The erase and its wait are bench-erase's; here it is one exchange, so
    // that the update's time is its pages.
    options.erase_time = 0ms;
    options.report_erase_total = true;
    return options;
}

// What a service window is measured on: how often each job runs (0: not
// at all), how long its transfer is, and whether the window's memory after
// it is a figure, beside the window idle before it. Where it is, the pack
// is a vx7k-sim program of its own, so that the pages it keeps are not
// counted as the window's.
struct Setup {
    int log_runs = 0;
    int transfer_runs = 0;
    TransferSize transfer;
    bool memory = false;
};

// The simulated pack the window talks to: in this process, where the jobs
// ask it what it received, or a program of its own, with the same options
// as its command line gives them (an unpaced line, the erase at once).
class ServicePack {
public:
    ServicePack(vx7ksim::Options options, bool own_program)
    {
        if (own_program)
            program_ = std::make_unique<bench::Background>(std::vector<std::string>{
                VX7K_SIM_PATH, "--no-register", "--erase-ms", "0", "--report-erase-total"});
        else
            sim_ = std::make_unique<vx7ksim::Simulator>(service_pack(std::move(options)));
    }
    std::string port() const { return sim_ ? sim_->port_path() : program_->first_line(); }
    // Whether it holds `pages` pages since its erase; taken as so for a program of its own.
    bool holds(std::size_t pages) const { return !sim_ || sim_->pages().size() == pages; }

private:
    std::unique_ptr<vx7ksim::Simulator> sim_;
    std::unique_ptr<bench::Background> program_;
};

class ServiceWindowBench final : public WindowBench {
public:
    ServiceWindowBench(vx7ksim::Options options, const Setup& setup)
        : log_runs_(setup.log_runs),
          transfer_runs_(setup.transfer_runs),
          transfer_(setup.transfer),
          memory_(setup.memory),
          pages_(transfer_.pages, transfer_.chars),
          pack_(std::move(options), setup.memory),
          window_(&root_, {.port = pack_.port(), .remember_port = false})
    {
        root_.show();
        // The service area opens only for an identified pack.
        run_events_until([this] { return window_.button_identify->isEnabled(); }, 10s, "its identify button enabled");
        window_.button_identify->click();
        run_events_until([this] { return !window_.identifying && window_.values_current(); }, 10s,
                         "an identified pack");
        idle_kib_ = resident_kib();
    }

    std::vector<WindowJob> jobs() override
    {
        std::vector<WindowJob> all{
            {"log download", log_runs_, [this] { return window_.log_tab->button_download_log()->isEnabled(); },
             [this] {
                 unexpected_before_ = answers_.unexpected();
                 window_.log_tab->button_download_log()->click();
             },
             [this] { return window_.working(); },
             [this] {
                 const QString said = status(servicepane::Operation::Log);
                 return answers_.unexpected() == unexpected_before_ &&
                        said.startsWith(QStringLiteral("32 records received, ")) &&
                        said.endsWith(QStringLiteral(" bytes."));
             },
             std::nullopt,
             {}},
            {std::to_string(transfer_.pages) + "-page transfer", transfer_runs_,
             [this] { return window_.firmware_tab->button_update_firmware()->isEnabled(); }, [this] { start_update(); },
             [this] { return window_.working(); },
             [this] {
                 const QString written = QStringLiteral("Firmware updated: %1 pages written;").arg(transfer_.pages);
                 return answers_.unexpected() == unexpected_before_ &&
                        status(servicepane::Operation::FirmwareUpdate).startsWith(written) &&
                        pack_.holds(transfer_.pages);
             },
             std::nullopt,
             {}},
        };
        if (memory_) {
            // Its console's trace among it: two lines a page.
            all[1].after = [this] {
                const long now = resident_kib();
                bench::print({"7", "  window memory after it", bench::format("%.0f MB", now / 1024.0),
                              "idle window " + bench::format("%.0f MB", idle_kib_ / 1024.0), "",
                              bench::bar("<= idle + 20 MB", now <= idle_kib_ + 20 * 1024)});
            };
        }
        all[0].runs = log_runs_;
        all[1].runs = transfer_runs_;
        std::erase_if(all, [](const WindowJob& job) { return job.runs == 0; });
        return all;
    }

private:
    QString status(servicepane::Operation operation) { return window_.status_of(operation).text->text(); }

    // The technician's part before the work: the page file chosen, the file
    // checked and the bootloader asked by the window, the erase confirmed.
    void start_update()
    {
        unexpected_before_ = answers_.unexpected();
        answers_.then(answers_.choose_file(QString::fromStdString(pages_.path())));
        answers_.then(answers_.press(QStringLiteral("Erase and Update")));
        // Returns once the file dialog, with its own event loop, is answered.
        window_.firmware_tab->button_update_firmware()->click();
        run_events_until(
            [this] {
                return (answers_.answered_all() && !QApplication::activeModalWidget()) || !window_.working();
            },
            30s, "the update's confirmation");
    }

    int log_runs_;
    int transfer_runs_;
    TransferSize transfer_;
    bool memory_;
    long idle_kib_ = 0;
    int unexpected_before_ = 0;
    bench::PageFile pages_;
    ServicePack pack_;
    DialogAnswers answers_;
    QWidget root_;
    servicepane::ServiceWindow window_;
};

}  // namespace

long resident_kib()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * 4;
}

std::unique_ptr<WindowBench> service_window(vx7ksim::Options options, bool quick)
{
    return std::make_unique<ServiceWindowBench>(
        std::move(options), Setup{quick ? 5 : 11, quick ? 3 : 9, quick ? QUICK_TRANSFER : FULL_TRANSFER, false});
}

std::unique_ptr<WindowBench> long_update_window(vx7ksim::Options options, bool quick)
{
    return std::make_unique<ServiceWindowBench>(
        std::move(options), Setup{0, 1, quick ? LONG_QUICK_TRANSFER : LONG_TRANSFER, true});
}

}  // namespace windowbench
