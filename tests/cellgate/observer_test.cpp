// SPDX-License-Identifier: Apache-2.0
// What each procedure tells its observer, in order, on a scripted line: the
// facts a service record is made of, and the moment of each.
#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cellgate/operations.hpp"
#include "cellgate/observer.hpp"
#include "cellgate/page_image.hpp"
#include "cellgate/procedures.hpp"
#include "frame/battery_data.hpp"
#include "testsupport/memory_port.hpp"

namespace {

using testsupport::standard_answer;

// Every call as a line, with the command lines written before it, so that
// a change told after its line went out shows.
class Told final : public cellgate::Observer {
public:
    // Only a reference is kept, so the port must outlive this observer.
    explicit Told(const testsupport::MemoryPort& port) : port_(port) {}

    void identity_read(const data::BatteryRecord& pack) override
    {
        add("identity " + std::to_string(pack.unit_id));
    }
    void about_to_change(const cellgate::Change& change) override
    {
        switch (change.kind) {
        case cellgate::Change::Kind::Address: add("change address " + std::to_string(change.unit_id)); break;
        case cellgate::Change::Kind::Erase: add("change erase"); break;
        case cellgate::Change::Kind::Maintenance:
            add("change " + std::string(cellgate::operation_info(*change.command).maintenance->line));
            break;
        }
    }
    void change_not_made(const cellgate::Change&) override { add("not made"); }
    void pages_confirmed(std::size_t confirmed) override { add("pages " + std::to_string(confirmed)); }
    void flash_written() override { add("written"); }
    void done() override { add("done"); }

    std::vector<std::string> events;

private:
    // "after N lines": how many command lines had gone out when it was told.
    void add(const std::string& event)
    {
        // Each command ends in one carriage return, so their number is the number of commands
        // written. An identification sends EXIT, R209, R0, R0, R210 and R11, which gives "after
        // 6".
        const std::string written = port_.written();
        const auto lines = std::count(written.begin(), written.end(), '\r');
        events.push_back(event + " after " + std::to_string(lines));
    }

    const testsupport::MemoryPort& port_;
};

// Answers for one complete identification with a single EXIT. Only the address varies, so that the
// identity before an address change can be told from the one after it.
std::string identity_answers(int unit_id)
{
    return standard_answer("REMOTE MODE is OFF") + standard_answer("209 = " + std::to_string(unit_id)) +
           standard_answer("000 = mcu_app 1.2.3.4") + standard_answer("000 = mcu_app 1.2.3.4") +
           standard_answer("210 = VX7K200A0001") + standard_answer("011 = BMS_0815");
}

// The answers after the bootloader check of a full update: erase started, erase finished with 8 of
// 8 sectors, one confirmation for each page of two_pages() and the restart. Changing the number of
// pages means changing this too.
const std::string ERASE_AND_TWO_PAGES = standard_answer("Start to erase flash") +
                                        standard_answer("Erased sectors: 8 of 8") +
                                        standard_answer("Flash Page Values Saved") +
                                        standard_answer("Flash Page Values Saved") + "WAIT FOR SYSTEM RESTART...\r";

// One page for each line of the text, so two pages; the name only labels the source.
cellgate::PageImage two_pages()
{
    std::istringstream in("AB\nCD\n");
    return cellgate::PageImage::read(in, "pages.txt");
}

// The caller's context, whose stop request turns true as a change is told.
struct StopWhenTold final : cellgate::Observer {
    // The caller's context must have an observer, as it is dereferenced here. The new context
    // holds the address of this object in both members, so the object must stay in place while the
    // context is used.
    explicit StopWhenTold(const cellgate::Context& caller) : inner(*caller.observer)
    {
        context.observer = this;
        context.cancel = [this] { return stop; };
    }
    // Passed on before the stop is raised, so the change is on record when the procedure next asks
    // whether to cancel.
    void about_to_change(const cellgate::Change& change) override
    {
        inner.about_to_change(change);
        stop = true;
    }
    void change_not_made(const cellgate::Change& change) override { inner.change_not_made(change); }

    cellgate::Observer& inner;
    cellgate::Context context;
    bool stop = false;
};

// Durations of 1, 5 and 50 milliseconds, which keep the update cases short.
const cellgate::EraseTiming FAST{std::chrono::milliseconds(1), std::chrono::milliseconds(5),
                                 std::chrono::milliseconds(50)};

struct TellCase {
    const char* name;
    // Fed to the line at once, before the procedure starts; the answers are used up in this order
    // whatever command is written.
    std::string answers;
    std::function<void(cellgate::BatteryVxInterface&, const cellgate::Context&)> run;
    std::vector<std::string> events;
    bool fails = false;
};

class ToldInOrder : public testing::TestWithParam<TellCase> {};

TEST_P(ToldInOrder, EachFactWhenItHappens)
{
    const TellCase& c = GetParam();
    testsupport::MemoryPort port;
    data::BatteryData record;
    cellgate::BatteryVxInterface battery(
        record, [&port](const std::string&, const config::LineSettings&) { return port.share(); });
    battery.open_interface();
    port.feed(c.answers);
    Told told(port);
    const cellgate::Context context{.observer = &told};
    bool failed = false;
    try {
        c.run(battery, context);
    } catch (const std::exception&) {
        failed = true;
    }
    EXPECT_EQ(failed, c.fails);
    EXPECT_EQ(told.events, c.events);
}

INSTANTIATE_TEST_SUITE_P(
    Procedures, ToldInOrder,
    testing::Values(
        TellCase{"Identify", identity_answers(17),
                 [](auto& battery, const auto& context) { cellgate::identify(battery, context); },
                 {"identity 17 after 6", "done after 6"}},
        // The change is told before its first line (EXIT, W209, ACT->FLASH,
        // RESET); the identity after the restart is told as well.
        TellCase{"AddressChange",
                 identity_answers(17) + standard_answer("REMOTE MODE is OFF") + standard_answer("OK") +
                     standard_answer("ACT values copied to FLASH") + "WAIT FOR SYSTEM RESTART...\r" +
                     identity_answers(42),
                 [](auto& battery, const auto& context) { cellgate::change_address(battery, 42, context); },
                 {"identity 17 after 6", "change address 42 after 6", "identity 42 after 16", "done after 16"}},
        // The erase is told after the bootloader's R5 and before the erase's
        // own line; each page as the pack confirms it, and the whole image
        // before the RESET's line.
        TellCase{"Update", standard_answer("005 = 201") + ERASE_AND_TWO_PAGES,
                 [](auto& battery, const auto& context) {
                     cellgate::update_firmware(battery, two_pages(), false, FAST, context);
                 },
                 {"change erase after 1", "pages 1 after 4", "pages 2 after 5", "written after 5", "done after 6"}},
        TellCase{"DryRunChangesNothing", standard_answer("005 = 201"),
                 [](auto& battery, const auto& context) {
                     cellgate::update_firmware(battery, two_pages(), true, FAST, context);
                 },
                 {"done after 1"}},
        TellCase{"RefusedBootloaderChangesNothing", standard_answer("005 = 200"),
                 [](auto& battery, const auto& context) {
                     cellgate::update_firmware(battery, two_pages(), false, FAST, context);
                 },
                 {}, true},
        TellCase{"RefusedPageStopsTheTelling",
                 standard_answer("005 = 201") + standard_answer("Start to erase flash") +
                     standard_answer("Erased sectors: 8 of 8") + standard_answer("Flash Page Values Saved") +
                     standard_answer("Flash Page Write Error"),
                 [](auto& battery, const auto& context) {
                     cellgate::update_firmware(battery, two_pages(), false, FAST, context);
                 },
                 {"change erase after 1", "pages 1 after 4"}, true},
        // A stop that comes while the change is being made durable (here: as
        // it is told) still comes before the erase's line.
        TellCase{"StopAsTheEraseIsTold", standard_answer("005 = 201"),
                 [](auto& battery, const auto& context) {
                     StopWhenTold stopping(context);
                     cellgate::update_firmware(battery, two_pages(), false, FAST, stopping.context);
                 },
                 {"change erase after 1", "not made after 1"}, true},
        TellCase{"Maintenance", standard_answer("SOC INITIALIZED"),
                 [](auto& battery, const auto& context) {
                     cellgate::run_maintenance(battery, cellgate::Operation::InitSoc, context);
                 },
                 {"change COUNTER, INIT SOC after 0", "done after 1"}},
        TellCase{"StringStatesOnlyLook", standard_answer("276 = NORMAL") + standard_answer("277 = NORMAL"),
                 [](auto& battery, const auto& context) { cellgate::read_string_states(battery, {1, 2}, context); },
                 {"done after 2"}}),
    [](const testing::TestParamInfo<TellCase>& info) { return std::string(info.param.name); });

}  // namespace
