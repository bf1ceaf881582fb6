// SPDX-License-Identifier: Apache-2.0
// One recorded run, the one vx7k and the window both use, per outcome: what
// reaches the pack, what the row holds, and what a front end is handed to
// tell.
#include "servicebook/recorded_run.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cellgate/operations.hpp"
#include "cellgate/page_image.hpp"
#include "cellgate/procedures.hpp"
#include "frame/battery_data.hpp"
#include "history_stores.hpp"
#include "testsupport/memory_port.hpp"

namespace {

using servicebook::Outcome;
using testsupport::standard_answer;

const servicebook::History::Client CLIENT{.tool = "vx7k-test", .version = "9.9"};
const cellgate::EraseTiming FAST{std::chrono::milliseconds(1), std::chrono::milliseconds(5),
                                 std::chrono::milliseconds(50)};

const std::string IDENTITY = standard_answer("REMOTE MODE is OFF") + standard_answer("209 = 17") +
                             standard_answer("000 = mcu_app 1.2.3.4") + standard_answer("000 = mcu_app 1.2.3.4") +
                             standard_answer("210 = VX7K200A0001") + standard_answer("011 = BMS_0815");
const std::string ERASED = standard_answer("005 = 201") + standard_answer("Start to erase flash") +
                           standard_answer("Erased sectors: 8 of 8");
const std::string SAVED = standard_answer("Flash Page Values Saved");

cellgate::PageImage three_pages()
{
    std::istringstream in("AB\nCD\nEF\n");
    return cellgate::PageImage::read(in, "pages.txt");
}

// A run on a scripted line, recorded into a SQLite store of the test's own.
class Run : public testing::Test {
protected:
    Run() : battery(record, [this](const std::string&, const config::LineSettings&) { return port.share(); })
    {
        EXPECT_TRUE(store.make(historytest::Kind::Sqlite));
        history = servicebook::History::open(store.location, CLIENT);
    }

    // Runs `body` as a front end does, with what the pack answers; returns
    // the error the run ended with, what finish() handed back in `lost`.
    std::exception_ptr run(const std::string& answers, const std::function<void(servicebook::RecordedRun&)>& body)
    {
        port.feed(answers);
        const cellgate::Context context{
            .progress = [this](const cellgate::Progress& p) {
                if (stop_at_page && p.phase == cellgate::Phase::Write && p.done == *stop_at_page)
                    stop = true;
                if (stop_at_bootloader && p.phase == cellgate::Phase::Bootloader && p.done == 1)
                    stop = true;
            },
            .cancel = [this] { return stop.load(); },
        };
        servicebook::RecordedRun recorded(battery, "COM3", context, {.remedy = "work without recording"});
        std::exception_ptr error;
        try {
            recorded.open_port();
            body(recorded);
        } catch (...) {
            error = std::current_exception();
        }
        lost = recorded.finish(error);
        id = recorded.record_id();
        return error;
    }

    servicebook::HistoryEntry row() const
    {
        EXPECT_TRUE(id);
        return *history->entry(*id);
    }

    historytest::Store store;
    std::unique_ptr<servicebook::History> history;
    testsupport::MemoryPort port;
    data::BatteryData record;
    cellgate::BatteryVxInterface battery;
    std::atomic<bool> stop{false};
    std::optional<std::size_t> stop_at_page;
    bool stop_at_bootloader = false;
    std::optional<std::int64_t> id;
    std::string lost;
};

std::string message_of(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    }
}

TEST_F(Run, OkNamesThePackItIdentifiedFirst)
{
    // A maintenance command's record must name the pack: given none, the
    // run identifies it before the command.
    const std::exception_ptr error = run(IDENTITY + standard_answer("SOC INITIALIZED"), [this](auto& recorded) {
        recorded.begin(history.get(), cellgate::Operation::InitSoc);
        cellgate::run_maintenance(battery, cellgate::Operation::InitSoc, recorded.context());
    });
    EXPECT_FALSE(error);
    EXPECT_EQ(lost, "");
    const servicebook::HistoryEntry entry = row();
    EXPECT_EQ(entry.operation, "init-soc");
    EXPECT_EQ(entry.outcome, Outcome::Ok);
    EXPECT_EQ(entry.serial_number, "VX7K200A0001");
    EXPECT_EQ(entry.port, "COM3");
    EXPECT_TRUE(testsupport::all_answered(port));
}

TEST_F(Run, FailedBeforeThePackChangedSendsNothingThatChangesIt)
{
    // The pack does not answer its identification: its command never goes.
    const std::exception_ptr error = run("", [this](auto& recorded) {
        recorded.begin(history.get(), cellgate::Operation::InitSoc);
        cellgate::run_maintenance(battery, cellgate::Operation::InitSoc, recorded.context());
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(message_of(error).rfind("the pack could not be identified for its service history record (", 0), 0u)
        << message_of(error);
    EXPECT_NE(message_of(error).find("); nothing that changes it was sent"), std::string::npos);
    EXPECT_EQ(port.written().find("COUNTER"), std::string::npos) << port.written();
    const servicebook::HistoryEntry entry = row();
    EXPECT_EQ(entry.outcome, Outcome::Failed);
    EXPECT_EQ(entry.message, message_of(error));
    EXPECT_FALSE(entry.serial_number);
}

TEST_F(Run, FailedAfterTheEraseKeepsWhatThePackWasLeftWith)
{
    const cellgate::PageImage image = three_pages();
    const data::BatteryRecord identified = [&] {
        data::BatteryRecord pack;
        pack.serial_number = "VX7K200A0001";
        pack.unit_id = 17;
        return pack;
    }();
    // Given the pack as the window identified it, the run asks nothing more
    // of it before the update.
    const std::exception_ptr error =
        run(ERASED + SAVED + standard_answer("Flash Page Write Error"), [&](auto& recorded) {
            recorded.begin_update(history.get(), image, identified);
            cellgate::update_firmware(battery, image, false, FAST, recorded.context());
        });
    ASSERT_TRUE(error);
    EXPECT_EQ(port.written().rfind("R5\r", 0), 0u) << port.written();
    const servicebook::HistoryEntry entry = row();
    EXPECT_EQ(entry.outcome, Outcome::Failed);
    EXPECT_EQ(entry.serial_number, "VX7K200A0001");
    EXPECT_EQ(entry.erase_begun, true);
    EXPECT_EQ(entry.pages_confirmed, 1);
    EXPECT_EQ(entry.pages, 3);
    EXPECT_EQ(servicebook::unfinished_update(entry).value_or("").rfind("last firmware update stopped at page 2 of 3", 0),
              0u);
}

TEST_F(Run, StoppedOnRequestReadsAsInterrupted)
{
    const cellgate::PageImage image = three_pages();
    stop_at_page = 2;
    const std::exception_ptr error = run(IDENTITY + ERASED + SAVED + SAVED, [&](auto& recorded) {
        recorded.begin_update(history.get(), image);
        cellgate::update_firmware(battery, image, false, FAST, recorded.context());
    });
    ASSERT_TRUE(error);
    const servicebook::HistoryEntry entry = row();
    EXPECT_EQ(entry.outcome, Outcome::Interrupted);
    EXPECT_EQ(entry.message, message_of(error));
    EXPECT_EQ(entry.serial_number, "VX7K200A0001");
    EXPECT_EQ(entry.pages_confirmed, 2);
    EXPECT_EQ(entry.erase_begun, true);
}

TEST_F(Run, StoppedBeforeTheEraseReadsAsAnUpdateThatChangedNothing)
{
    const cellgate::PageImage image = three_pages();
    stop_at_bootloader = true;
    const std::exception_ptr error = run(IDENTITY + standard_answer("005 = 201"), [&](auto& recorded) {
        recorded.begin_update(history.get(), image);
        cellgate::update_firmware(battery, image, false, FAST, recorded.context());
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(port.written().find("FLASH->ERASE"), std::string::npos) << port.written();
    const servicebook::HistoryEntry entry = row();
    EXPECT_EQ(entry.outcome, Outcome::Interrupted);
    EXPECT_EQ(entry.message, "stopped on request; nothing on the pack was changed");
    EXPECT_EQ(entry.erase_begun, false);
    EXPECT_FALSE(servicebook::unfinished_update(entry));
}

TEST_F(Run, ARecoveryAsksNothingBeforeItsUpdateAndNamesThePackItRestored)
{
    // A front end that already knows the pack cannot be identified: the run
    // begins its row without a look at the pack, and the update's closing
    // identification names it.
    const cellgate::PageImage image = three_pages();
    const std::exception_ptr error = run(ERASED + SAVED + SAVED + SAVED + "WAIT FOR SYSTEM RESTART...\r" + IDENTITY,
                                         [&](auto& recorded) {
                                             recorded.begin_recovery(history.get(), image);
                                             EXPECT_EQ(port.written(), "");
                                             cellgate::update_firmware(battery, image, false, FAST, recorded.context());
                                             cellgate::identify_after_update(battery, recorded.context());
                                         });
    EXPECT_FALSE(error);
    const servicebook::HistoryEntry entry = row();
    EXPECT_EQ(entry.outcome, Outcome::Ok);
    EXPECT_EQ(entry.message, "pack not identified");
    EXPECT_EQ(entry.serial_number, "VX7K200A0001");
    EXPECT_EQ(entry.pages_confirmed, 3);
}

TEST_F(Run, WithoutAHistoryTheSameRunRecordsNothing)
{
    const std::exception_ptr error = run(standard_answer("SOC INITIALIZED"), [this](auto& recorded) {
        recorded.begin(nullptr, cellgate::Operation::InitSoc);
        cellgate::run_maintenance(battery, cellgate::Operation::InitSoc, recorded.context());
    });
    EXPECT_FALSE(error);
    EXPECT_FALSE(id);
    EXPECT_EQ(lost, "");
    EXPECT_TRUE(history->entries().empty());
    EXPECT_EQ(port.written(), "COUNTER, INIT SOC\r");
}

TEST_F(Run, HistoryFailuresSayWhetherAnythingWasSent)
{
    const servicebook::HistoryError failure("history.sqlite", "disk I/O error");
    const cellgate::Context context;
    servicebook::RecordedRun recorded(battery, "COM3", context, {.remedy = "work without recording"});
    EXPECT_EQ(recorded.history_failure(failure),
              "service history history.sqlite: disk I/O error; nothing was sent to the pack: work without recording");
    port.feed(IDENTITY);
    recorded.open_port();
    recorded.begin(history.get(), cellgate::Operation::Identify);
    EXPECT_EQ(recorded.history_failure(failure),
              "service history history.sqlite: disk I/O error; the pack was not changed: work without recording");
    EXPECT_EQ(recorded.finish(nullptr), "");
}

// A row begun beside the exchanges: the whole identification goes out while
// the store is still to come, and the row, once joined, holds what was read
// and starts with the run.
TEST_F(Run, BesideTheExchangesTheRowTakesWhatWasReadMeanwhile)
{
    std::promise<void> store_given;
    const std::shared_future<void> given = store_given.get_future().share();
    const auto before = std::chrono::system_clock::now();
    std::string sent_before_the_store;
    std::chrono::system_clock::time_point given_at;
    const std::exception_ptr error = run(IDENTITY, [&](servicebook::RecordedRun& recorded) {
        recorded.begin_beside(
            [&] {
                given.wait();
                return history.get();
            },
            cellgate::Operation::Identify);
        cellgate::identify(battery, recorded.context());
        sent_before_the_store = port.written();
        EXPECT_FALSE(recorded.record_id());
        // Well after the run began, so that a row stamped when it was begun
        // would show it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        given_at = std::chrono::system_clock::now();
        store_given.set_value();
        recorded.join_record();
        EXPECT_EQ(recorded.history(), history.get());
    });
    EXPECT_FALSE(error);
    EXPECT_EQ(sent_before_the_store, "EXIT\rR209\rR0\rR0\rR210\rR11\r");
    const servicebook::HistoryEntry entry = row();
    EXPECT_EQ(entry.operation, "identify");
    EXPECT_EQ(entry.outcome, Outcome::Ok);
    EXPECT_EQ(entry.serial_number, "VX7K200A0001");
    EXPECT_EQ(entry.unit_id, 17);
    EXPECT_GE(entry.started_at, std::chrono::floor<std::chrono::milliseconds>(before));
    EXPECT_LT(entry.started_at, given_at);
    ASSERT_TRUE(entry.ended_at);
    EXPECT_LE(entry.started_at, *entry.ended_at);
}

// A look at a pack that is over before its row is joined costs the store
// one write at the end: nothing is in the store while the pack is asked,
// and then the whole row is, outcome and identity included.
TEST_F(Run, BesideARowNotJoinedByTheEndIsWrittenWholeThen)
{
    struct Case {
        const char* name;
        std::string answers;
        Outcome outcome;
    };
    const std::string refused =
        standard_answer("REMOTE MODE is OFF") + standard_answer("209 = 17") + standard_answer("COMMAND ERROR");
    for (const Case& c :
         {Case{"identified", IDENTITY, Outcome::Ok}, Case{"refusing its firmware", refused, Outcome::Failed}}) {
        SCOPED_TRACE(c.name);
        const auto before = std::chrono::system_clock::now();
        const std::exception_ptr error = run(c.answers, [&](servicebook::RecordedRun& recorded) {
            recorded.begin_beside([&] { return history.get(); }, cellgate::Operation::Identify);
            EXPECT_EQ(recorded.history(), history.get());
            cellgate::identify(battery, recorded.context());
            EXPECT_TRUE(history->entries().empty());
            EXPECT_FALSE(recorded.record_id());
        });
        EXPECT_EQ(static_cast<bool>(error), c.outcome == Outcome::Failed);
        EXPECT_EQ(lost, "");
        const servicebook::HistoryEntry entry = row();
        EXPECT_EQ(entry.operation, "identify");
        EXPECT_EQ(entry.outcome, c.outcome);
        EXPECT_EQ(entry.port, "COM3");
        EXPECT_EQ(entry.tool_version, "vx7k-test 9.9");
        EXPECT_GE(entry.started_at, std::chrono::floor<std::chrono::milliseconds>(before));
        ASSERT_TRUE(entry.ended_at);
        EXPECT_LE(entry.started_at, *entry.ended_at);
        if (c.outcome == Outcome::Ok) {
            EXPECT_EQ(entry.serial_number, "VX7K200A0001");
            EXPECT_EQ(entry.unit_id, 17);
        } else {
            EXPECT_EQ(entry.message, message_of(error));
        }
        EXPECT_EQ(history->entries().size(), c.outcome == Outcome::Ok ? 1u : 2u);
    }
}

// A download's row must name the pack and keep what arrives: its
// identification goes out beside the store, and the row is there before
// anything else is asked.
TEST_F(Run, BesideADownloadTheRowIsJoinedAfterItsIdentification)
{
    const std::exception_ptr error = run(IDENTITY, [this](servicebook::RecordedRun& recorded) {
        recorded.begin_beside([this] { return history.get(); }, cellgate::Operation::Log);
        EXPECT_TRUE(recorded.record_id());
        EXPECT_TRUE(port.unanswered().empty());
    });
    EXPECT_FALSE(error);
    const servicebook::HistoryEntry entry = row();
    EXPECT_EQ(entry.operation, "log");
    EXPECT_EQ(entry.serial_number, "VX7K200A0001");
}

TEST_F(Run, BesideAStoreThatFailsRecordsNothingAndSaysThePackWasOnlyRead)
{
    std::string told;
    const std::exception_ptr error = run(IDENTITY, [&](servicebook::RecordedRun& recorded) {
        recorded.begin_beside(
            []() -> servicebook::History* { throw servicebook::HistoryError("history.sqlite", "disk I/O error"); },
            cellgate::Operation::Identify);
        cellgate::identify(battery, recorded.context());
        try {
            recorded.join_record();
            ADD_FAILURE() << "the join did not fail";
        } catch (const servicebook::HistoryError& failure) {
            told = recorded.history_failure(failure);
        }
    });
    EXPECT_FALSE(error);
    EXPECT_EQ(told, "service history history.sqlite: disk I/O error; the pack was only read: work without recording");
    EXPECT_FALSE(id);
    EXPECT_EQ(lost, "");
    EXPECT_TRUE(history->entries().empty());
}

TEST_F(Run, NoRowOfAnOperationThatChangesThePackIsBegunBesideIt)
{
    const cellgate::Context context;
    servicebook::RecordedRun recorded(battery, "COM3", context, {.remedy = "work without recording"});
    for (const cellgate::OperationInfo& info : cellgate::operations()) {
        if (info.changes_pack) {
            EXPECT_THROW(recorded.begin_beside([this] { return history.get(); }, info.operation), std::logic_error)
                << info.name;
        }
    }
    EXPECT_TRUE(port.written().empty());
}

}  // namespace
