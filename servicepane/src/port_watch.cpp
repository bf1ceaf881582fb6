// SPDX-License-Identifier: Apache-2.0
#include "port_watch.hpp"

#include <utility>

#include "frame/thread_name.hpp"
#include "identpane/ui_handoff.hpp"

namespace servicepane {

PortWatch::PortWatch(std::shared_ptr<identpane::UiHandoff> handoff, std::chrono::milliseconds interval,
                     std::function<void(const std::vector<PortEntry>&)> found)
    : handoff_(std::move(handoff)), interval_(interval), found_(std::move(found)), thread_([this] { watch(); })
{
}

PortWatch::~PortWatch()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void PortWatch::watch()
{
    frame::name_this_thread("pw-portwatch");
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, interval_, [this] { return stopping_; }))
                return;
        }
        std::vector<PortEntry> ports = scan_ports();
        try {
            handoff_->run([this, &ports] { found_(ports); });
        } catch (const identpane::WindowGone&) {
            return;
        }
    }
}

}  // namespace servicepane
