// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "servicepane/servicepane_export.h"

#include <functional>
#include <utility>
#include <mutex>
#include <vector>

#include "cellgate/observer.hpp"
#include "servicepane/pack_state.hpp"

namespace servicepane {

// The facts a running job's procedures told, posted by its worker and taken
// by the window, in order. The worker never waits for the window.
class SERVICEPANE_EXPORT PackFacts {
public:
    void post(const PackFact& fact);
    std::vector<PackFact> take();

private:
    std::mutex guard_;
    std::vector<PackFact> facts_;
};

// A job's observer: tells the record's observer first (it may throw, which
// stops the procedure before the change), then posts to the window what the
// window shows of it.
class SERVICEPANE_EXPORT ToldToWindow final : public cellgate::Observer {
public:
    // `record`: the record's observer as the run has it at the call; null
    // while nothing is recorded.
    ToldToWindow(PackFacts& facts, std::function<cellgate::Observer*()> record)
        : facts_(facts), record_(std::move(record))
    {
    }

    void identity_read(const data::BatteryRecord& pack) override;
    void about_to_change(const cellgate::Change& change) override;
    void change_not_made(const cellgate::Change& change) override;
    void pages_confirmed(std::size_t confirmed) override;
    void flash_written() override;
    void done() override;

private:
    PackFacts& facts_;
    std::function<cellgate::Observer*()> record_;
};

}  // namespace servicepane
