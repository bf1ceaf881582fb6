// SPDX-License-Identifier: Apache-2.0
#include "step_view.hpp"

#include <algorithm>
#include <cmath>

namespace servicepane {

namespace {

using cellgate::Phase;

QString of(std::size_t done, std::size_t total)
{
    return QStringLiteral("%1 of %2").arg(done).arg(total);
}

// A step of a procedure of several: which one, out of how many, and what
// it does.
StepView numbered(int step, int steps, const QString& what, int value = -1, int maximum = -1)
{
    StepView view;
    view.text = QStringLiteral("Step %1 of %2: %3").arg(step).arg(steps).arg(what);
    if (maximum < 0) {
        view.value = step - 1;
        view.maximum = steps;
    } else {
        view.value = value;
        view.maximum = maximum;
    }
    return view;
}

int clamp_int(std::size_t value)
{
    return static_cast<int>(std::min<std::size_t>(value, 1'000'000'000));
}

bool seen(const ProgressState& state, Phase phase)
{
    return std::find(state.phases.begin(), state.phases.end(), phase) != state.phases.end();
}

std::optional<std::chrono::seconds> time_left(const ProgressState& state)
{
    const cellgate::Progress& progress = *state.latest;
    if (!progress.total || progress.done <= state.done_at_phase_start || state.in_phase.count() <= 0)
        return std::nullopt;
    const double rate = static_cast<double>(progress.done - state.done_at_phase_start) /
                        static_cast<double>(state.in_phase.count());
    const double left_ms = static_cast<double>(*progress.total - std::min(progress.done, *progress.total)) / rate;
    return std::chrono::seconds(static_cast<long long>(std::ceil(left_ms / 1000.0)));
}

StepView address_change(const ProgressState& state)
{
    constexpr int steps = 3;
    if (!state.latest || (state.latest->phase == Phase::Identify && !seen(state, Phase::Address)))
        return numbered(1, steps, QStringLiteral("reading the pack's address"));
    if (state.latest->phase == Phase::Address)
        return numbered(2, steps, QStringLiteral("storing the new address; the pack restarts"));
    return numbered(3, steps, QStringLiteral("reading the address back"));
}

// The transfer's count stays in view through the steps after it.
QString pages_written(const ProgressState& state)
{
    const auto write = state.last.find(Phase::Write);
    if (write == state.last.end() || !write->second.total)
        return {};
    return QStringLiteral(", %1 pages written").arg(of(write->second.done, *write->second.total));
}

// The update's bar measures the whole update, in thousandths, so that it
// never falls back from one step to the next: each step fills its share,
// the pages by far the largest.
constexpr int UPDATE_SCALE = 1000;
constexpr int UPDATE_STEP_END[] = {0, 10, 20, 100, 960, 980, 1000};  // the end of step n at [n]

StepView update_step(int step, const QString& what, std::size_t done = 0, std::size_t total = 0)
{
    StepView view = numbered(step, 6, what, UPDATE_STEP_END[step - 1], UPDATE_SCALE);
    if (total > 0) {
        const double share = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
        view.value += static_cast<int>(share * (UPDATE_STEP_END[step] - UPDATE_STEP_END[step - 1]));
    }
    return view;
}

StepView firmware_update(const ProgressState& state)
{
    if (!state.latest)
        return update_step(1, QStringLiteral("checking the page file"));
    const cellgate::Progress& progress = *state.latest;
    switch (progress.phase) {
    case Phase::Bootloader:
        return update_step(2, QStringLiteral("checking the bootloader"));
    case Phase::Erase:
        if (progress.total)
            return update_step(3, QStringLiteral("erasing the flash, %1 sectors").arg(of(progress.done, *progress.total)),
                               progress.done, *progress.total);
        return update_step(3, QStringLiteral("erasing the flash, %1 sectors erased").arg(progress.done));
    case Phase::Write: {
        const std::size_t total = progress.total.value_or(0);
        QString what = QStringLiteral("page %1").arg(of(progress.done, total));
        if (const auto left = time_left(state); left && progress.done < total)
            what += QStringLiteral(", ") + time_left_text(*left);
        return update_step(4, what, progress.done, total);
    }
    case Phase::Reset:
        return update_step(5, QStringLiteral("restarting the pack") + pages_written(state));
    default:
        return update_step(6, QStringLiteral("identifying the pack") + pages_written(state));
    }
}

// An operation of one step that counts what it has read.
StepView counted(const ProgressState& state, const QString& noun, std::size_t total)
{
    const std::size_t done = state.latest ? state.latest->done : 0;
    const std::size_t of_total = state.latest && state.latest->total ? *state.latest->total : total;
    return {noun + QLatin1Char(' ') + of(done, of_total), clamp_int(done), clamp_int(of_total)};
}

}  // namespace

StepView step_view(Operation operation, const ProgressState& state)
{
    const cellgate::OperationInfo& info = cellgate::operation_info(operation);
    if (info.maintenance)
        return {QStringLiteral("Sending ") + QString::fromLatin1(info.title), state.latest ? clamp_int(state.latest->done) : 0, 1};
    switch (operation) {
    case Operation::SetAddress: return address_change(state);
    case Operation::FirmwareUpdate: return firmware_update(state);
    case Operation::Log: return counted(state, QStringLiteral("Record"), 32);
    case Operation::Strings: return counted(state, QStringLiteral("String"), 5);
    case Operation::Lverb:
        return {QStringLiteral("Reading the verbose log line"), state.latest ? clamp_int(state.latest->done) : 0, 1};
    default: return {};  // the window runs no other operation of its own
    }
}

QString time_left_text(std::chrono::seconds left)
{
    const long long seconds = std::max<long long>(left.count(), 1);
    if (seconds < 60)
        return QStringLiteral("about %1 s left").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("about %1 min %2 s left").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("about %1 h %2 min left").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

}  // namespace servicepane
