// SPDX-License-Identifier: Apache-2.0
// How an operation of the window is kept in the service history: its port
// opened, then its row begun before the pack is asked anything, naming the
// pack the window identified, and its outcome written once the port is let
// go.
#include "history_access.hpp"
#include "identpane/ui_handoff.hpp"
#include "service_shared.hpp"
#include "worker.hpp"

namespace servicepane {

// The record names the pack as the window identified it: an operation
// starts only on a pack identified on this port, whose port has not gone
// away since, and it is the pack the technician saw and confirmed. Reading it
// again would add six exchanges to every operation and change what the
// window sends.
void Worker::open_port(cellgate::Operation operation)
{
    run_.open_port();
    run_.begin(store(), operation, shared_->battery.snapshot());
}

void Worker::open_port(const cellgate::PageImage& image)
{
    run_.open_port();
    run_.begin_update(store(), image, shared_->battery.snapshot());
}

void Worker::open_port_for_recovery(const cellgate::PageImage& image)
{
    run_.open_port();
    run_.begin_recovery(store(), image);
}

servicebook::History* Worker::store()
{
    if (!history_)
        return nullptr;
    try {
        store_ = history_->get();
    } catch (const servicebook::HistoryError& error) {
        history_->broken(error);
        throw;
    }
    return store_.get();
}

std::string Worker::end(const std::exception_ptr& error)
{
    std::exception_ptr outcome = error;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const identpane::WindowGone&) {
        // Only a window's part comes after the procedure: it ended as recorded so far.
        outcome = nullptr;
    } catch (...) {
    }
    return run_.finish(outcome);
}

}  // namespace servicepane
