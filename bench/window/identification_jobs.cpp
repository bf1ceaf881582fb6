// SPDX-License-Identifier: Apache-2.0
#include "window_jobs.hpp"

#include <stdexcept>

#include <QComboBox>
#include <QPushButton>
#include <QWidget>

#include "identpane/app_vx7k.hpp"

namespace windowbench {

namespace {

class IdentificationWindow final : public WindowBench {
public:
    IdentificationWindow(vx7ksim::Options options, bool quick)
        : runs_(quick ? 10 : 30), sim_(register_port(std::move(options))), window_(&root_)
    {
        root_.show();
        // The port list is read when the window is built, so the simulated
        // pack's link is already in it; the technician's choice of it:
        const int index = window_.dropdown->findText(QString::fromStdString(sim_.registered_link()));
        if (index < 0)
            throw std::runtime_error("the simulated pack is not in the window's port list");
        window_.dropdown->setCurrentIndex(index);
    }

    std::vector<WindowJob> jobs() override
    {
        return {{"identification", runs_, [this] { return window_.button_identify->isEnabled(); },
                 [this] {
                     window_.battery.reset();
                     window_.button_identify->click();
                 },
                 [this] { return window_.identifying.load(); },
                 [this] { return window_.battery.snapshot().connected; },
                 std::nullopt,
                 {}}};
    }

private:
    static vx7ksim::Options register_port(vx7ksim::Options options)
    {
        options.register_port = true;
        return options;
    }

    int runs_;
    vx7ksim::Simulator sim_;
    QWidget root_;
    identpane::AppVX7K window_;
};

}  // namespace

std::unique_ptr<WindowBench> identification_window(vx7ksim::Options options, bool quick)
{
    return std::make_unique<IdentificationWindow>(std::move(options), quick);
}

}  // namespace windowbench
