// SPDX-License-Identifier: Apache-2.0
// The low-latency request of an opening port: made for a USB serial
// adapter's line, as sysfs describes it, skipped for a pseudo-terminal, and a
// refusal told once without failing the opening. A pseudo-terminal carries no
// TIOCSSERIAL, so the tests hand init_serial a LowLatency that takes the
// pseudo-terminal for an adapter's port (a sysfs of its own) and records the
// request, or passes it to a simulated adapter.
#include "cellgate/low_latency.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cellgate/serial_port.hpp"
#include "fake_sysfs.hpp"
#include "vx7ksim/simulator.hpp"

namespace {

using namespace std::chrono_literals;

// The system's own classification and refusal, with the request recorded
// instead of sent; `forward` is the driver that would have served it.
class RecordedLowLatency final : public cellgate::SystemLowLatency {
public:
    explicit RecordedLowLatency(std::string sysfs, vx7ksim::Simulator* driver = nullptr)
        : SystemLowLatency(std::move(sysfs)), driver_(driver)
    {
    }

    std::string request(std::intptr_t handle) override
    {
        const int fd = static_cast<int>(handle);
        requests.push_back(::fcntl(fd, F_GETFD) != -1 && ::isatty(fd) == 1);
        if (driver_)
            driver_->request_low_latency();
        return {};
    }

    // One entry a request: whether it came with the port's open line.
    std::vector<bool> requests;

private:
    vx7ksim::Simulator* driver_;
};

vx7ksim::Options adapter_line()
{
    vx7ksim::Options options;
    options.register_port = false;
    options.ftdi_adapter = 16ms;
    return options;
}

TEST(LowLatency, IsSkippedForAPseudoTerminal)
{
    vx7ksim::Simulator sim(adapter_line());
    RecordedLowLatency latency("/sys", &sim);
    EXPECT_FALSE(latency.is_usb_serial(sim.port_path()));
    cellgate::init_serial_with_latency(sim.port_path(), latency)->close();
    EXPECT_TRUE(latency.requests.empty());
    EXPECT_EQ(sim.served().adapter_timer, 16ms);
}

TEST(LowLatency, IsAskedOnTheOpenLineOfAUsbSerialPortAndServedByItsDriver)
{
    vx7ksim::Simulator sim(adapter_line());
    const cellgate_test::FakeSysfs sysfs(sim.port_path(), "ftdi_sio", 16);
    RecordedLowLatency latency(sysfs.root(), &sim);
    EXPECT_TRUE(latency.is_usb_serial(sim.port_path()));
    cellgate::init_serial_with_latency(sim.port_path(), latency)->close();
    EXPECT_EQ(latency.requests, std::vector<bool>{true});
    EXPECT_EQ(sim.served().adapter_timer, 1ms);
}

// The system's own request, on a line that cannot take it: the port opens
// all the same, and the refusal is told once however often it comes.
TEST(LowLatency, ARefusalIsToldOnceAndTheLineStillOpens)
{
    vx7ksim::Simulator sim(adapter_line());
    const cellgate_test::FakeSysfs sysfs(sim.port_path(), "ftdi_sio", 16);
    cellgate::SystemLowLatency latency(sysfs.root());
    testing::internal::CaptureStderr();
    for (int opening = 0; opening < 2; ++opening) {
        auto port = cellgate::init_serial_with_latency(sim.port_path(), latency);
        port->write("R5\r");
        EXPECT_EQ(port->read_until("Ready.\r"), "005 = 201\r10 chars answered\rReady.\r");
        port->close();
    }
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(told, sim.port_path() +
                        ": the adapter's driver refused low latency (Inappropriate ioctl for device); each answer "
                        "may wait for the adapter's latency timer\n");
}

}  // namespace
