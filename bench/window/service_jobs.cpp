// SPDX-License-Identifier: Apache-2.0
// The service window's jobs: the log download and the firmware update, each
// started from its button as a technician would, with the file dialog and
// the confirmation answered before the update's work begins.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "bench/page_file.hpp"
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

class ServiceWindowBench final : public WindowBench {
public:
    ServiceWindowBench(vx7ksim::Options options, bool quick)
        : log_runs_(quick ? 5 : 11),
          transfer_runs_(quick ? 3 : 9),
          transfer_(quick ? QUICK_TRANSFER : FULL_TRANSFER),
          pages_(transfer_.pages, transfer_.chars),
          sim_(service_pack(std::move(options))),
          window_(&root_, {.port = sim_.port_path(), .remember_port = false})
    {
        root_.show();
        // The service area opens only for an identified pack.
        run_events_until([this] { return window_.button_identify->isEnabled(); }, 10s, "its identify button enabled");
        window_.button_identify->click();
        run_events_until([this] { return !window_.identifying && window_.values_current(); }, 10s,
                         "an identified pack");
    }

    std::vector<WindowJob> jobs() override
    {
        return {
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
                        sim_.pages().size() == transfer_.pages;
             },
             std::nullopt,
             {}},
        };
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
    int unexpected_before_ = 0;
    bench::PageFile pages_;
    vx7ksim::Simulator sim_;
    DialogAnswers answers_;
    QWidget root_;
    servicepane::ServiceWindow window_;
};

}  // namespace

std::unique_ptr<WindowBench> service_window(vx7ksim::Options options, bool quick)
{
    return std::make_unique<ServiceWindowBench>(std::move(options), quick);
}

}  // namespace windowbench
