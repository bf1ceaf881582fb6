// SPDX-License-Identifier: Apache-2.0
// The service history on both stores: a row from `started` to its outcome,
// a run that is gone read as interrupted, what an update's row says after
// each way it can end, logs kept byte for byte, many writers at once, the
// schema's migrations, and the stores it must refuse.
#include "servicebook/history.hpp"
#include "servicebook/history_times.hpp"

#include <QDateTime>
#include <QSysInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <latch>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "cellgate/battery_vx_interface.hpp"
#include "cellgate/procedures.hpp"
#include "history_stores.hpp"
#include "silent_relay.hpp"
#include "testsupport/memory_port.hpp"
#include "testsupport/sample_pack.hpp"

namespace {

using historytest::Kind;
using testsupport::standard_answer;
using servicebook::Outcome;

const servicebook::History::Client CLIENT{.tool = "vx7k-test", .version = "9.9"};

using testsupport::SAMPLE_PACK;

cellgate::PageImage image_of(const std::string& content, const std::vector<cellgate::ExpectedDigest>& digests = {})
{
    std::istringstream in(content);
    return cellgate::PageImage::read(in, "pages.txt", digests);
}

// sha256sum of the three pages' file.
const std::string THREE_PAGES_FILE_SHA256 = "ee6741a2e58783273ab8f4126845c62dc38373c053bc2fc6f1a959ae6676fdde";
// Checked against its digest, as vx7k flash --sha256 checks it.
const cellgate::PageImage THREE_PAGES =
    image_of("AB\nCD\nEF\n", {{.sha256 = THREE_PAGES_FILE_SHA256, .from = "--sha256"}});

template <typename Run>
std::string failure_of(Run run)
{
    try {
        run();
    } catch (const std::exception& error) {
        return error.what();
    }
    ADD_FAILURE() << "it did not fail";
    return {};
}

class HistoryStore : public testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        if (!store.make(GetParam()))
            GTEST_SKIP() << "no PostgreSQL server: " << historytest::PostgresqlServer::get().skip_reason;
    }

    std::unique_ptr<servicebook::History> open() const { return servicebook::History::open(store.location, CLIENT); }

    historytest::Store store;
};

INSTANTIATE_TEST_SUITE_P(Stores, HistoryStore, testing::Values(Kind::Sqlite, Kind::Postgresql), historytest::kind_name);

TEST_P(HistoryStore, ARowIsStartedWhileItsRunLivesAndThenHoldsItsOutcome)
{
    const auto history = open();
    const auto reader = open();  // another connection: to the store, another program
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
    servicebook::Recording recording = history->begin("/dev/ttyUSB0", cellgate::Operation::Log);

    std::optional<servicebook::HistoryEntry> seen = reader->entry(recording.id());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->outcome, Outcome::Started);
    EXPECT_EQ(seen->operation, "log");
    EXPECT_EQ(seen->port, "/dev/ttyUSB0");
    EXPECT_EQ(seen->tool_version, "vx7k-test 9.9");
    EXPECT_EQ(seen->host, QSysInfo::machineHostName().toStdString());
    EXPECT_FALSE(seen->os_user.empty());
    EXPECT_GE(seen->started_at, before);
    EXPECT_FALSE(seen->ended_at);

    recording.identified(SAMPLE_PACK);
    recording.finish(Outcome::Ok, {}, {.log = "five!", .log_missing = {}});
    seen = reader->entry(recording.id());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->outcome, Outcome::Ok);
    EXPECT_EQ(seen->serial_number, "VX7K200A0001");
    EXPECT_EQ(seen->bms_serial, "BMS_0815");
    EXPECT_EQ(seen->unit_id, 17);
    EXPECT_EQ(seen->firmware, "mcu_app_1234");
    EXPECT_EQ(seen->log_size, 5);
    ASSERT_TRUE(seen->ended_at);
    EXPECT_GE(*seen->ended_at, seen->started_at);
}

TEST_P(HistoryStore, ARowWhoseRunIsGoneReadsAsInterrupted)
{
    const auto history = open();
    const auto reader = open();
    std::int64_t id = 0;
    {
        servicebook::Recording recording = history->begin("COM3", cellgate::Operation::Reset);
        id = recording.id();
    }
    // The release queued behind everything this connection was asked before.
    history->entries();
    for (const auto* h : {history.get(), reader.get()}) {
        const std::optional<servicebook::HistoryEntry> seen = h->entry(id);
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->outcome, Outcome::Interrupted);
        EXPECT_EQ(seen->message, "");
        EXPECT_FALSE(seen->ended_at);
    }
}

TEST_P(HistoryStore, LogBytesComeBackExactlyAsReceived)
{
    const auto history = open();
    std::string every_byte;
    for (int b = 0; b < 256; ++b)
        every_byte += static_cast<char>(b);
    servicebook::Recording recording = history->begin("COM3", cellgate::Operation::Log);
    // A text with what an SQL literal must escape.
    const std::string message = "records 7 and 12 didn't arrive \\ whole'); DROP TABLE operations; --";
    recording.finish(Outcome::Failed, message, {.log = every_byte, .log_missing = {7, 12}});
    servicebook::Recording other = history->begin("COM3", cellgate::Operation::Identify);
    other.finish(Outcome::Ok);

    EXPECT_EQ(history->stored_log(recording.id()), every_byte);
    EXPECT_EQ(history->stored_log(other.id()), std::nullopt);
    const std::optional<servicebook::HistoryEntry> entry = history->entry(recording.id());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->log_size, 256);
    EXPECT_EQ(entry->log_missing, (std::vector<int>{7, 12}));
    EXPECT_EQ(entry->message, message);
    EXPECT_EQ(history->entries().size(), 2u);
}

// A pack's texts of any bytes: a NUL, a control byte, a byte that is no
// UTF-8, a backslash. Both stores keep them in the form they are shown in,
// and give back the very bytes; the pack is found by its serial number.
TEST_P(HistoryStore, PackTextsOfAnyBytesAreKeptEscapedAndComeBackWhole)
{
    data::BatteryRecord odd = SAMPLE_PACK;
    odd.firmware_version = std::string("mcu_app\0x\\y\x1b[2J\xff", 16);
    odd.serial_number = std::string("VX7K\0\x01", 6);
    const auto history = open();
    servicebook::Recording recording = history->begin("COM3", cellgate::Operation::Identify);
    recording.identified(odd);
    recording.finish(Outcome::Failed, "answer '" + odd.firmware_version + "'");

    EXPECT_EQ(store.value("SELECT firmware FROM operations").toString().toStdString(),
              "mcu_app\\x00x\\\\y\\x1b[2J\\xff");
    const std::vector<servicebook::HistoryEntry> found = history->entries(odd.serial_number);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].firmware, odd.firmware_version);
    EXPECT_EQ(found[0].serial_number, odd.serial_number);
    EXPECT_EQ(found[0].message, "answer '" + odd.firmware_version + "'");
}

TEST_P(HistoryStore, EntriesComeNewestFirstAndByPack)
{
    const auto history = open();
    std::vector<std::int64_t> ids;
    for (const char* serial : {"A1", "B2", "A1"}) {
        servicebook::Recording recording = history->begin("COM3", cellgate::Operation::Identify);
        data::BatteryRecord pack = SAMPLE_PACK;
        pack.serial_number = serial;
        recording.identified(pack);
        recording.finish(Outcome::Ok);
        ids.push_back(recording.id());
    }
    const auto ids_of = [](const std::vector<servicebook::HistoryEntry>& entries) {
        std::vector<std::int64_t> out;
        for (const servicebook::HistoryEntry& entry : entries)
            out.push_back(entry.id);
        return out;
    };
    EXPECT_EQ(ids_of(history->entries()), (std::vector<std::int64_t>{ids[2], ids[1], ids[0]}));
    EXPECT_EQ(ids_of(history->entries("A1")), (std::vector<std::int64_t>{ids[2], ids[0]}));
    EXPECT_TRUE(history->entries("C3").empty());
}

// Updates run through the real procedure on a scripted line, each ending
// another way: what its row holds, and whether the pack's next
// identification must hear of it.
struct UpdateCase {
    const char* name;
    std::string answers;                         // the console's, in order
    bool dry_run = false;
    std::optional<cellgate::Progress> stop_at;   // a stop asked for once this is reported
    std::optional<cellgate::Progress> crash_at;  // the program ends here, without an outcome
    Outcome outcome;
    std::optional<bool> erase_begun;
    std::int64_t pages_confirmed;
    bool last_update;                            // the pack's last update from now on
    std::string warning;                         // unfinished_update begins so; empty: none
    bool dry_run_first = false;                  // as a window does before it asks to go on
};

void PrintTo(const UpdateCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::string BOOTLOADER_201 = standard_answer("005 = 201");
const std::string ERASED = standard_answer("Start to erase flash") + standard_answer("Erased sectors: 8 of 8");
const std::string SAVED = standard_answer("Flash Page Values Saved");
const std::string RESTART = "WAIT FOR SYSTEM RESTART...\r";

const cellgate::Change ERASE{.kind = cellgate::Change::Kind::Erase};

bool same(const cellgate::Progress& a, const cellgate::Progress& b)
{
    return a.phase == b.phase && a.done == b.done;
}

class UpdateRow : public testing::TestWithParam<std::tuple<Kind, UpdateCase>> {
protected:
    void SetUp() override
    {
        if (!store.make(std::get<0>(GetParam())))
            GTEST_SKIP() << "no PostgreSQL server: " << historytest::PostgresqlServer::get().skip_reason;
        history = servicebook::History::open(store.location, CLIENT);
    }

    // The update of THREE_PAGES on a line that answers `c.answers`; its row.
    std::int64_t run(const UpdateCase& c)
    {
        testsupport::MemoryPort port;
        data::BatteryData record;
        cellgate::BatteryVxInterface battery(
            record, [&port](const std::string&, const config::LineSettings&) { return port.share(); });
        battery.open_interface();
        port.feed(c.answers);
        std::atomic<bool> stop{false};
        bool crashed = false;
        battery.set_cancel_check([&stop] { return stop.load(); });
        const cellgate::Context context{
            .progress =
                [&](const cellgate::Progress& p) {
                    if (c.stop_at && same(p, *c.stop_at))
                        stop = true;
                    if (c.crash_at && same(p, *c.crash_at)) {
                        crashed = true;
                        throw std::runtime_error("the program died");
                    }
                },
            .cancel = [&stop] { return stop.load(); },
        };
        std::optional<servicebook::Recording> recording = history->begin_update("COM3", THREE_PAGES);
        const std::int64_t id = recording->id();
        recording->identified(SAMPLE_PACK);
        const cellgate::EraseTiming fast{std::chrono::milliseconds(1), std::chrono::milliseconds(5),
                                         std::chrono::milliseconds(50)};
        try {
            cellgate::Context recorded = context;
            recorded.observer = &recording->observer();
            if (c.dry_run_first)
                cellgate::update_firmware(battery, THREE_PAGES, true, fast, recorded);
            cellgate::update_firmware(battery, THREE_PAGES, c.dry_run, fast, recorded);
            recording->finish(Outcome::Ok);
        } catch (const std::exception& error) {
            if (crashed) {
                // Gone without an outcome; its run lock goes with it.
                recording.reset();
                history->entries();  // until the release has gone through
            } else {
                recording->finish(servicebook::outcome_of(error), error.what());
            }
        }
        return id;
    }

    historytest::Store store;
    std::unique_ptr<servicebook::History> history;
};

TEST_P(UpdateRow, SaysHowFarTheUpdateGotAndWhetherThePackMustHearOfIt)
{
    const UpdateCase& c = std::get<1>(GetParam());
    const std::int64_t id = run(c);
    const std::optional<servicebook::HistoryEntry> row = history->entry(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->outcome, c.outcome);
    EXPECT_EQ(row->erase_begun, c.erase_begun);
    EXPECT_EQ(row->pages_confirmed, c.pages_confirmed);
    EXPECT_EQ(row->pages, 3);
    EXPECT_EQ(row->image_sha256, THREE_PAGES.sha256());
    EXPECT_EQ(row->checked_sha256, THREE_PAGES_FILE_SHA256);
    EXPECT_EQ(row->checked_against, "--sha256");
    EXPECT_EQ(row->serial_number, "VX7K200A0001");
    EXPECT_EQ(row->message.empty(), c.outcome == Outcome::Ok || c.crash_at.has_value()) << row->message;

    const std::optional<servicebook::HistoryEntry> last = history->last_update("VX7K200A0001");
    if (!c.last_update) {
        EXPECT_FALSE(last) << "an update that changed nothing counts as the pack's last one";
        return;
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(last->id, id);
    const std::optional<std::string> warning = servicebook::unfinished_update(*last);
    if (c.warning.empty()) {
        EXPECT_FALSE(warning) << *warning;
        return;
    }
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->rfind(c.warning, 0), 0u) << *warning;
    EXPECT_TRUE(warning->ends_with("; run the update again")) << *warning;
}

INSTANTIATE_TEST_SUITE_P(
    Endings, UpdateRow,
    testing::Combine(
        testing::Values(Kind::Sqlite, Kind::Postgresql),
        testing::Values(
            UpdateCase{"Completed", BOOTLOADER_201 + ERASED + SAVED + SAVED + SAVED + RESTART, false, {}, {},
                       Outcome::Ok, true, 3, true, ""},
            UpdateCase{"DryRun", BOOTLOADER_201, true, {}, {}, Outcome::Ok, false, 0, false, ""},
            UpdateCase{"RefusedByItsBootloader", standard_answer("005 = 200"), false, {}, {}, Outcome::Failed, false,
                       0, false, ""},
            UpdateCase{"StoppedBeforeTheErase", BOOTLOADER_201, false, cellgate::Progress{cellgate::Phase::Bootloader, 1, 1},
                       {}, Outcome::Interrupted, false, 0, false, ""},
            UpdateCase{"EraseNeverAnswered", BOOTLOADER_201, false, {}, {}, Outcome::Failed, true, 0, true,
                       "last firmware update stopped at page 1 of 3 on "},
            UpdateCase{"RefusedSecondPage",
                       BOOTLOADER_201 + ERASED + SAVED + standard_answer("Flash Page Write Error"), false, {}, {},
                       Outcome::Failed, true, 1, true, "last firmware update stopped at page 2 of 3 on "},
            UpdateCase{"StoppedAfterTheFirstPage", BOOTLOADER_201 + ERASED + SAVED, false,
                       cellgate::Progress{cellgate::Phase::Write, 1, 3}, {}, Outcome::Interrupted, true, 1, true,
                       "last firmware update stopped at page 2 of 3 on "},
            UpdateCase{"ProgramDiedAfterTheSecondPage", BOOTLOADER_201 + ERASED + SAVED + SAVED, false, {},
                       cellgate::Progress{cellgate::Phase::Write, 2, 3}, Outcome::Interrupted, true, 2, true,
                       "last firmware update stopped at page 3 of 3 on "},
            UpdateCase{"DryRunThenNoAnswer", BOOTLOADER_201, false, {}, {}, Outcome::Failed, false, 0, false, "", true},
            // Every page confirmed and the RESET sent: completed, whatever its answer.
            UpdateCase{"RestartNotAnswered", BOOTLOADER_201 + ERASED + SAVED + SAVED + SAVED, false, {}, {},
                       Outcome::Ok, true, 3, true, ""})),
    [](const auto& info) {
        return std::string(std::get<1>(info.param).name) + (std::get<0>(info.param) == Kind::Sqlite ? "_SQLite" : "_PostgreSQL");
    });

TEST_P(HistoryStore, TheLastUpdateIsTheNewestThatMayHaveChangedThePack)
{
    const auto history = open();
    const auto update = [&](Outcome outcome, bool erase_sent, std::int64_t confirmed) {
        servicebook::Recording recording = history->begin_update("COM3", THREE_PAGES);
        recording.identified(SAMPLE_PACK);
        if (erase_sent)
            recording.observer().about_to_change(ERASE);
        for (std::int64_t page = 1; page <= confirmed; ++page)
            recording.observer().pages_confirmed(static_cast<std::size_t>(page));
        recording.finish(outcome, outcome == Outcome::Ok ? "" : "it went wrong");
        return recording.id();
    };
    const std::int64_t failed = update(Outcome::Failed, true, 1);
    EXPECT_EQ(history->last_update("VX7K200A0001")->id, failed);
    const std::int64_t completed = update(Outcome::Ok, true, 3);
    update(Outcome::Ok, false, 0);      // a dry run
    update(Outcome::Failed, false, 0);  // refused by the bootloader
    const std::optional<servicebook::HistoryEntry> last = history->last_update("VX7K200A0001");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->id, completed);
    EXPECT_FALSE(servicebook::unfinished_update(*last));
    EXPECT_FALSE(history->last_update("VX7K200A0002"));
}

TEST_P(HistoryStore, SixteenRunsAtOnceOnTwoConnectionsLoseNoRecord)
{
    const auto first = open();
    const auto second = open();
    constexpr int RUNS = 16;
    constexpr int EACH = 8;
    constexpr std::size_t PAGES = 25;
    const cellgate::PageImage image = image_of(std::string(PAGES, 'P') + "\n");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int run = 0; run < RUNS; ++run) {
        threads.emplace_back([&, run] {
            servicebook::History& history = run % 2 == 0 ? *first : *second;
            try {
                for (int i = 0; i < EACH; ++i) {
                    servicebook::Recording recording = history.begin_update("port" + std::to_string(run), image);
                    data::BatteryRecord pack = SAMPLE_PACK;
                    pack.serial_number = "SN" + std::to_string(run);
                    recording.identified(pack);
                    recording.observer().about_to_change(ERASE);
                    for (std::size_t page = 1; page <= PAGES; ++page)
                        recording.observer().pages_confirmed(page);
                    recording.finish(Outcome::Ok);
                }
            } catch (const std::exception& error) {
                ++failures;
                ADD_FAILURE() << error.what();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);

    const std::vector<servicebook::HistoryEntry> entries = open()->entries();
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(RUNS * EACH));
    std::set<std::int64_t> ids;
    std::map<std::string, int> per_port;
    for (const servicebook::HistoryEntry& entry : entries) {
        ids.insert(entry.id);
        ++per_port[entry.port];
        EXPECT_EQ(entry.outcome, Outcome::Ok);
        EXPECT_EQ(entry.pages_confirmed, static_cast<std::int64_t>(PAGES));
        EXPECT_EQ(entry.serial_number, "SN" + entry.port.substr(4));
    }
    EXPECT_EQ(ids.size(), entries.size());
    EXPECT_EQ(per_port.size(), static_cast<std::size_t>(RUNS));
    for (const auto& [port, count] : per_port)
        EXPECT_EQ(count, EACH) << port;
}

// Identifications of `packs` packs at once, recorded at their end as vx7k
// records them, each after the look at its pack's last update; returns the
// id of the last update each one saw (0: none).
std::vector<std::int64_t> identify_at_once(servicebook::History& history, int packs, const std::string& round)
{
    std::vector<std::int64_t> seen(static_cast<std::size_t>(packs), -1);
    std::latch start(packs);
    std::vector<std::thread> threads;
    for (int i = 0; i < packs; ++i) {
        threads.emplace_back([&, i] {
            data::BatteryRecord pack = SAMPLE_PACK;
            pack.serial_number = "SN" + std::to_string(i);
            servicebook::Recording recording = history.begin_at_end(
                round + "-" + std::to_string(i), cellgate::Operation::Identify, std::chrono::system_clock::now());
            recording.identified(pack);
            start.arrive_and_wait();
            try {
                const std::optional<servicebook::HistoryEntry> update = history.last_update(pack.serial_number);
                seen[static_cast<std::size_t>(i)] = update ? update->id : 0;
                recording.finish(Outcome::Ok);
            } catch (const std::exception& error) {
                ADD_FAILURE() << round << " " << i << ": " << error.what();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return seen;
}

// What may happen to a store between two rounds of identifications, behind
// the back of the connection that keeps its statements prepared.
struct Meanwhile {
    const char* name;
    bool postgresql_only;
    std::function<void(historytest::Store&, servicebook::History& other)> happen;
};

void record_failed_update(servicebook::History& history, const std::string& serial_number)
{
    data::BatteryRecord pack = SAMPLE_PACK;
    pack.serial_number = serial_number;
    servicebook::Recording recording = history.begin_update("other", THREE_PAGES);
    recording.identified(pack);
    recording.observer().about_to_change(ERASE);
    recording.finish(Outcome::Failed, "it went wrong");
}

TEST_P(HistoryStore, KeptStatementsServeWhateverChangesBetweenTwoRounds)
{
    const std::vector<Meanwhile> cases{
        {"another program records an update of a pack", false,
         [](historytest::Store&, servicebook::History& other) { record_failed_update(other, "SN3"); }},
        {"another program changes the schema", false,
         [](historytest::Store& store, servicebook::History& other) {
             store.execute({"CREATE INDEX spare_by_host ON operations (host)",
                            "ALTER TABLE operations ADD COLUMN spare TEXT"});
             record_failed_update(other, "SN5");
         }},
        {"the server drops the session", true,
         [](historytest::Store& store, servicebook::History& other) {
             store.execute({"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'pw_kept'"});
             record_failed_update(other, "SN1");
         }},
    };
    constexpr int PACKS = 8;
    for (const Meanwhile& meanwhile : cases) {
        SCOPED_TRACE(meanwhile.name);
        if (meanwhile.postgresql_only && GetParam() != Kind::Postgresql)
            continue;
        historytest::Store fresh;
        ASSERT_TRUE(fresh.make(GetParam()));
        const std::string kept_location =
            GetParam() == Kind::Postgresql ? fresh.location + "&application_name=pw_kept" : fresh.location;
        const auto history = servicebook::History::open(kept_location, CLIENT);
        const auto other = servicebook::History::open(fresh.location, CLIENT);
        // What a program of its own sees: each look must have seen the same.
        const auto check_seen = [&fresh](const std::vector<std::int64_t>& seen) {
            const auto truth = servicebook::History::open(fresh.location, CLIENT);
            for (int i = 0; i < PACKS; ++i) {
                const std::optional<servicebook::HistoryEntry> update = truth->last_update("SN" + std::to_string(i));
                EXPECT_EQ(seen[static_cast<std::size_t>(i)], update ? update->id : 0) << "SN" << i;
            }
        };
        record_failed_update(*other, "SN0");
        check_seen(identify_at_once(*history, PACKS, "first"));

        meanwhile.happen(fresh, *other);
        // A session the server dropped shows only when it is used: the one
        // call that finds it so fails, and the next is made on a new one.
        if (meanwhile.postgresql_only) {
            try {
                history->count({});
            } catch (const servicebook::HistoryError&) {
            }
        }
        check_seen(identify_at_once(*history, PACKS, "second"));
        std::size_t identifications = 0;
        for (const servicebook::HistoryEntry& entry : other->entries()) {
            if (entry.operation != "identify")
                continue;
            ++identifications;
            EXPECT_EQ(entry.outcome, Outcome::Ok);
            EXPECT_EQ(entry.serial_number, "SN" + entry.port.substr(entry.port.find('-') + 1));
            EXPECT_EQ(entry.firmware, SAMPLE_PACK.firmware_version);
            EXPECT_TRUE(entry.ended_at);
        }
        EXPECT_EQ(identifications, static_cast<std::size_t>(2 * PACKS));
    }
}

// A write the store refuses fails its own caller alone, whatever group of
// writes it was queued in; the others are written whole.
TEST_P(HistoryStore, AWriteTheStoreRefusesFailsOnlyItsOwnCaller)
{
    const auto history = open();
    if (GetParam() == Kind::Sqlite)
        store.execute({"CREATE TRIGGER refuse_port BEFORE INSERT ON operations WHEN NEW.port = 'refused' "
                       "BEGIN SELECT RAISE(ABORT, 'port refused'); END"});
    else
        store.execute({"CREATE FUNCTION refuse_port() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.port = "
                       "'refused' THEN RAISE EXCEPTION 'port refused'; END IF; RETURN NEW; END $$",
                       "CREATE TRIGGER refuse_port BEFORE INSERT ON operations FOR EACH ROW EXECUTE FUNCTION "
                       "refuse_port()"});
    constexpr int ROUNDS = 3;
    constexpr int WRITERS = 16;
    for (int round = 0; round < ROUNDS; ++round) {
        std::latch start(WRITERS);
        std::vector<std::string> failures(WRITERS);
        std::vector<std::thread> threads;
        for (int i = 0; i < WRITERS; ++i) {
            threads.emplace_back([&, i] {
                const std::string port = i == round ? "refused" : "port" + std::to_string(i);
                servicebook::Recording recording = history->begin_at_end(port, cellgate::Operation::Identify,
                                                                         std::chrono::system_clock::now());
                recording.identified(SAMPLE_PACK);
                start.arrive_and_wait();
                try {
                    recording.finish(Outcome::Ok);
                } catch (const servicebook::HistoryError& error) {
                    failures[static_cast<std::size_t>(i)] = error.what();
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (int i = 0; i < WRITERS; ++i) {
            if (i == round)
                EXPECT_NE(failures[static_cast<std::size_t>(i)].find("port refused"), std::string::npos)
                    << failures[static_cast<std::size_t>(i)];
            else
                EXPECT_EQ(failures[static_cast<std::size_t>(i)], "") << i;
        }
    }
    const std::vector<servicebook::HistoryEntry> entries = history->entries();
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(ROUNDS * (WRITERS - 1)));
    for (const servicebook::HistoryEntry& entry : entries) {
        EXPECT_NE(entry.port, "refused");
        EXPECT_EQ(entry.serial_number, SAMPLE_PACK.serial_number);
        EXPECT_EQ(entry.outcome, Outcome::Ok);
    }
}

TEST_P(HistoryStore, ProgramsOpeningAFreshStoreAtOnceMigrateItOnce)
{
    constexpr int PROGRAMS = 8;
    std::vector<std::thread> threads;
    std::atomic<int> opened{0};
    for (int i = 0; i < PROGRAMS; ++i) {
        threads.emplace_back([&] {
            try {
                servicebook::History::open(store.location, CLIENT)->begin("COM3", cellgate::Operation::Identify).finish(Outcome::Ok);
                ++opened;
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(opened, PROGRAMS);
    EXPECT_EQ(store.value("SELECT count(*) FROM schema_version").toInt(), 1);
    EXPECT_EQ(store.value("SELECT version FROM schema_version").toInt(), 6);
    EXPECT_EQ(store.value("SELECT count(*) FROM store_identity").toInt(), 1);
    EXPECT_EQ(open()->entries().size(), static_cast<std::size_t>(PROGRAMS));
}

// The operations table as the first version of the schema made it.
std::string version_one_table(Kind kind)
{
    const bool sqlite = kind == Kind::Sqlite;
    const std::string id = sqlite ? "id INTEGER PRIMARY KEY AUTOINCREMENT" : "id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
    const std::string integer = sqlite ? "INTEGER" : "BIGINT";
    const std::string blob = sqlite ? "BLOB" : "BYTEA";
    return "CREATE TABLE operations (" + id + ", started_at " + integer + " NOT NULL, ended_at " + integer +
           ", os_user TEXT NOT NULL, host TEXT NOT NULL, tool_version TEXT NOT NULL, port TEXT NOT NULL, operation "
           "TEXT NOT NULL, outcome TEXT NOT NULL, message TEXT, serial_number TEXT, bms_serial TEXT, unit_id " +
           integer + ", firmware TEXT, address_before " + integer + ", address_after " + integer +
           ", image_sha256 TEXT, pages " + integer + ", pages_confirmed " + integer + ", log_bytes " + blob +
           ", log_missing TEXT)";
}

// A store as the first version of the schema left it, with a failed update
// from then: no column yet says whether its erase was sent.
TEST_P(HistoryStore, AVersionOneStoreIsBroughtUpToDateAndKeepsItsRows)
{
    // 2026-12-19 13:02 UTC
    const std::int64_t started = 1797685320000;
    store.execute({
        "CREATE TABLE schema_version (version INTEGER NOT NULL)",
        "INSERT INTO schema_version (version) VALUES (1)",
        version_one_table(GetParam()),
        "INSERT INTO operations (started_at, ended_at, os_user, host, tool_version, port, operation, outcome, "
        "serial_number, unit_id) VALUES (" + std::to_string(started - 60000) + ", " + std::to_string(started - 59000) +
            ", 'tech', 'bench1', 'vx7k 0.0.9', 'COM3', 'identify', 'ok', 'VX7K200A0001', 17)",
        "INSERT INTO operations (started_at, ended_at, os_user, host, tool_version, port, operation, outcome, message, "
        "serial_number, image_sha256, pages, pages_confirmed) VALUES (" + std::to_string(started) + ", " +
            std::to_string(started + 200000) + ", 'tech', 'bench1', 'vx7k 0.0.9', 'COM3', 'flash', 'failed', 'the line "
            "C:\\dropped', 'VX7K200A0001', 'abc', 1000, 411)",
    });

    const auto history = open();
    EXPECT_EQ(store.value("SELECT version FROM schema_version").toInt(), 6);
    // Given an id of its own, which the journal knows it by.
    EXPECT_EQ(store.value("SELECT length(id) FROM store_identity").toInt(), 32);
    const std::vector<servicebook::HistoryEntry> entries = history->entries("VX7K200A0001");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].operation, "identify");
    EXPECT_EQ(entries[1].tool_version, "vx7k 0.0.9");
    EXPECT_EQ(entries[0].erase_begun, std::nullopt);
    // Kept raw then, read as it was written: the backslash is no escape.
    EXPECT_EQ(entries[0].message, "the line C:\\dropped");

    // Not known whether its erase was sent: it may have left the pack without firmware.
    const std::optional<servicebook::HistoryEntry> last = history->last_update("VX7K200A0001");
    ASSERT_TRUE(last);
    const std::string when = QDateTime::fromMSecsSinceEpoch(started).toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
    EXPECT_EQ(servicebook::unfinished_update(*last),
              "last firmware update stopped at page 412 of 1000 on " + when + "; run the update again");

    servicebook::Recording recording = history->begin_update("COM3", THREE_PAGES);
    recording.finish(Outcome::Ok);
    EXPECT_EQ(history->entry(recording.id())->erase_begun, false);
    EXPECT_GT(recording.id(), entries[0].id);
}

// `count` rows of `port`, every `step` ms from `first` on, for pack
// VX7K200A<n % packs>: in one statement, on either store.
std::string many_rows(Kind kind, int count, std::int64_t first, std::int64_t step, int packs)
{
    const std::string numbers = kind == Kind::Sqlite
                                    ? "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                          std::to_string(count - 1) + ") SELECT i FROM n"
                                    : "SELECT generate_series(0, " + std::to_string(count - 1) + ") AS i";
    return "INSERT INTO operations (started_at, os_user, host, tool_version, port, operation, outcome, serial_number) "
           "SELECT " + std::to_string(first) + " + i * " + std::to_string(step) +
           ", 'line', 'bench1', 'vx7k 0.1.0', 'COM' || (i % 4), 'identify', 'ok', 'VX7K200A' || (i % " +
           std::to_string(packs) + ") FROM (" + numbers + ") AS numbers";
}

// A store of the version before the indexes, as a production line's is: the
// migration keeps every row and gives each listing order its index.
TEST_P(HistoryStore, AVersionThreeStoreGainsItsIndexesAndKeepsEveryRow)
{
    const bool sqlite = GetParam() == Kind::Sqlite;
    store.execute({
        "CREATE TABLE schema_version (version INTEGER NOT NULL)",
        "INSERT INTO schema_version (version) VALUES (3)",
        version_one_table(GetParam()),
        std::string("ALTER TABLE operations ADD COLUMN erase_begun ") + (sqlite ? "INTEGER" : "BOOLEAN"),
        "CREATE INDEX operations_by_pack ON operations (serial_number, started_at)",
        many_rows(GetParam(), 3000, 1797685320000, 1000, 7),
    });
    const auto history = open();
    EXPECT_EQ(store.value("SELECT version FROM schema_version").toInt(), 6);
    EXPECT_EQ(store.value("SELECT count(*) FROM operations").toInt(), 3000);
    const std::string indexes =
        sqlite ? "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'index' AND "
                 "tbl_name = 'operations' AND name LIKE 'operations_%' ORDER BY name)"
               : "SELECT string_agg(indexname, ' ' ORDER BY indexname) FROM pg_indexes WHERE tablename = 'operations' "
                 "AND indexname LIKE 'operations_%' AND indexname <> 'operations_pkey'";
    EXPECT_EQ(store.value(indexes).toString().toStdString(),
              "operations_by_pack operations_by_port operations_by_time operations_updates_by_pack "
              "operations_updates_by_port");
    std::int64_t listed = 0;
    history->list({}, [&listed](const servicebook::HistoryEntry&) { ++listed; });
    EXPECT_EQ(listed, 3000);
    EXPECT_EQ(history->entries("VX7K200A3").size(), 3000u / 7 + 1);
}

// More rows of one time than two pages hold: each comes once, by its number.
TEST_P(HistoryStore, AListingPagesThroughRowsOfTheSameTimeOnceEach)
{
    open();
    store.execute({many_rows(GetParam(), 4500, 1797685320000, 0, 3)});
    std::vector<std::int64_t> ids;
    open()->list({}, [&ids](const servicebook::HistoryEntry& entry) { ids.push_back(entry.id); });
    ASSERT_EQ(ids.size(), 4500u);
    EXPECT_TRUE(std::is_sorted(ids.rbegin(), ids.rend()));
    EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()).size(), 4500u);
}

struct Listing {
    const char* name;
    servicebook::HistoryFilter filter;
    std::vector<std::int64_t> ids;  // of the rows below, in the order listed
};

void PrintTo(const Listing& listing, std::ostream* out)
{
    *out << listing.name;
}

// 2026-12-19 13:02 UTC and a minute either side.
constexpr std::int64_t NOON = 1797685320000;

servicebook::HistoryTime at(std::int64_t milliseconds)
{
    return servicebook::HistoryTime(std::chrono::milliseconds(milliseconds));
}

servicebook::HistoryFilter filter(const std::string& serial = {}, std::optional<std::int64_t> since = std::nullopt,
                                  std::optional<std::int64_t> limit = std::nullopt)
{
    servicebook::HistoryFilter filter;
    filter.serial_number = serial;
    if (since)
        filter.since = at(*since);
    filter.limit = limit;
    return filter;
}

// The next page of a listing: the rows after row `id`, started at `started`.
servicebook::HistoryFilter after(std::int64_t started, std::int64_t id, servicebook::HistoryFilter filter = {})
{
    filter.after = servicebook::ListingPlace{at(started), id};
    return filter;
}

class HistoryListing : public testing::TestWithParam<std::tuple<Kind, Listing>> {
protected:
    void SetUp() override
    {
        if (!store.make(std::get<Kind>(GetParam())))
            GTEST_SKIP() << "no PostgreSQL server: " << historytest::PostgresqlServer::get().skip_reason;
    }
    historytest::Store store;
};

TEST_P(HistoryListing, TakesItsRowsNewestFirst)
{
    servicebook::History::open(store.location, CLIENT);
    // Rows 2 and 3 begin at the same moment; 4 is written before 1 with a later time.
    const auto row = [](std::int64_t started, const char* serial) {
        return "INSERT INTO operations (started_at, os_user, host, tool_version, port, operation, outcome, "
               "serial_number) VALUES (" + std::to_string(started) + ", 'line', 'bench1', 'vx7k 0.1.0', 'COM3', "
               "'identify', 'ok', '" + serial + "')";
    };
    store.execute({row(NOON - 60000, "VX7K200A0001"), row(NOON, "VX7K200A0002"), row(NOON, "VX7K200A0001"),
                   row(NOON + 60000, "VX7K200A0001"), row(NOON - 120000, "VX7K200A0002")});
    std::vector<std::int64_t> ids;
    servicebook::History::open(store.location, CLIENT)->list(
        std::get<Listing>(GetParam()).filter, [&ids](const servicebook::HistoryEntry& entry) { ids.push_back(entry.id); });
    EXPECT_EQ(ids, std::get<Listing>(GetParam()).ids);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryListing,
    testing::Combine(
        testing::Values(Kind::Sqlite, Kind::Postgresql),
        testing::Values(Listing{"Every", filter(), {4, 3, 2, 1, 5}},
                        Listing{"OfOnePack", filter("VX7K200A0001"), {4, 3, 1}},
                        Listing{"OfAPackWithNone", filter("VX7K200A0009"), {}},
                        Listing{"Limited", filter("", std::nullopt, 2), {4, 3}},
                        Listing{"LimitedWithinATie", filter("", std::nullopt, 3), {4, 3, 2}},
                        Listing{"LimitedAboveWhatThereIs", filter("", std::nullopt, 9), {4, 3, 2, 1, 5}},
                        Listing{"SinceAMomentOfARow", filter("", NOON), {4, 3, 2}},
                        Listing{"SinceJustAfterIt", filter("", NOON + 1), {4}},
                        Listing{"SinceAfterEvery", filter("", NOON + 60001), {}},
                        Listing{"OfOnePackSinceLimited", filter("VX7K200A0002", NOON - 120000, 1), {2}},
                        Listing{"AfterARow", after(NOON, 3), {2, 1, 5}},
                        Listing{"OfOnePackAfterARowLimited", after(NOON, 3, filter("VX7K200A0001", std::nullopt, 1)), {1}})),
    [](const testing::TestParamInfo<std::tuple<Kind, Listing>>& info) {
        return std::string(std::get<Kind>(info.param) == Kind::Sqlite ? "SQLite" : "PostgreSQL") + "_" +
               std::get<Listing>(info.param).name;
    });

// Every field of two records alike.
void expect_same(const servicebook::HistoryEntry& listed, const servicebook::HistoryEntry& read)
{
    EXPECT_EQ(listed.id, read.id);
    EXPECT_EQ(listed.started_at, read.started_at);
    EXPECT_EQ(listed.ended_at, read.ended_at);
    EXPECT_EQ(listed.os_user, read.os_user);
    EXPECT_EQ(listed.host, read.host);
    EXPECT_EQ(listed.tool_version, read.tool_version);
    EXPECT_EQ(listed.port, read.port);
    EXPECT_EQ(listed.operation, read.operation);
    EXPECT_EQ(listed.outcome, read.outcome);
    EXPECT_EQ(listed.message, read.message);
    EXPECT_EQ(listed.serial_number, read.serial_number);
    EXPECT_EQ(listed.bms_serial, read.bms_serial);
    EXPECT_EQ(listed.unit_id, read.unit_id);
    EXPECT_EQ(listed.firmware, read.firmware);
    EXPECT_EQ(listed.address_before, read.address_before);
    EXPECT_EQ(listed.address_after, read.address_after);
    EXPECT_EQ(listed.image_sha256, read.image_sha256);
    EXPECT_EQ(listed.checked_sha256, read.checked_sha256);
    EXPECT_EQ(listed.checked_against, read.checked_against);
    EXPECT_EQ(listed.pages, read.pages);
    EXPECT_EQ(listed.pages_confirmed, read.pages_confirmed);
    EXPECT_EQ(listed.erase_begun, read.erase_begun);
    EXPECT_EQ(listed.log_size, read.log_size);
    EXPECT_EQ(listed.log_missing, read.log_missing);
}

// A listing reads a SQLite store on a connection of its own, one record
// filled anew for every row: each value as the store's own reader gives it,
// none carried over from the row before (a column present in one row and
// NULL in the next), a started row whose run is gone read as interrupted.
TEST(SqliteListing, ReadsEveryValueAsTheStoresOwnReaderDoes)
{
    historytest::Store store;
    store.make(Kind::Sqlite);
    const auto history = servicebook::History::open(store.location, CLIENT);
    const std::string columns =
        "INSERT INTO operations (started_at, ended_at, os_user, host, tool_version, port, operation, outcome, "
        "message, serial_number, bms_serial, unit_id, firmware, address_before, address_after, image_sha256, pages, "
        "pages_confirmed, erase_begun, log_bytes, log_missing, checked_sha256, checked_against) VALUES ";
    store.execute({
        columns + "(" + std::to_string(NOON) + ", " + std::to_string(NOON + 1500) +
            ", 'Jürgen', 'Łukasz-PC', 'vx7k 0.1.0', 'COM3', 'flash', 'failed', 'the pack said \"no, never\"' || "
            "char(10) || 'then \\x00 and \\\\', ' VX7K\\x07A1 ', 'BMS \"2\"', 3, 'fw,1\\x00', 4, 5, 'abcdef', 10, 7, "
            "0, X'000102', '3,17,,4', 'dead', 'fw.pages.sha256')",
        columns + "(" + std::to_string(NOON + 1000) + ", NULL, '', '', '', '', '', 'ok', NULL, NULL, NULL, NULL, "
            "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
        columns + "(" + std::to_string(NOON + 2000) + ", NULL, 'u', 'h', 't', '\\\\.\\COM12', 'log', 'started', "
            "NULL, '€uro', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 1, X'', '', NULL, NULL)",
    });
    std::vector<servicebook::HistoryEntry> listed;
    history->list({}, [&listed](const servicebook::HistoryEntry& entry) { listed.push_back(entry); });
    const std::vector<servicebook::HistoryEntry> read = history->entries();
    ASSERT_EQ(listed.size(), 3u);
    ASSERT_EQ(read.size(), 3u);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(i);
        expect_same(listed[i], read[i]);
    }
    EXPECT_EQ(listed[0].outcome, Outcome::Interrupted);
    EXPECT_EQ(listed[0].serial_number, "€uro");
    EXPECT_EQ(listed[1].serial_number, std::nullopt);
    EXPECT_EQ(listed[2].message, "the pack said \"no, never\"\nthen " + std::string(1, '\0') + " and \\");
    EXPECT_EQ(listed[2].firmware, std::string("fw,1\0", 5));
    EXPECT_EQ(listed[2].log_missing, (std::vector<int>{3, 17, 4}));
}

// A writer in the middle of its transaction holds up no listing: the
// listing reads what was committed before it, and not the writer's row.
TEST(SqliteListing, ReadsPastAWriterThatHoldsTheStore)
{
    historytest::Store store;
    store.make(Kind::Sqlite);
    const auto history = servicebook::History::open(store.location, CLIENT);
    store.execute({many_rows(Kind::Sqlite, 10, NOON, 1000, 3)});
    std::atomic<bool> writing{false};
    std::atomic<bool> listed{false};
    std::thread writer([&] {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
            db.setDatabaseName(QString::fromStdString(store.location));
            EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
            QSqlQuery query(db);
            for (const char* statement :
                 {"BEGIN IMMEDIATE", "INSERT INTO operations (started_at, os_user, host, tool_version, port, "
                                     "operation, outcome) VALUES (1797685330000, 'u', 'h', 't', 'COM9', 'identify', 'ok')"})
                EXPECT_TRUE(query.exec(QString::fromLatin1(statement))) << statement;
            writing = true;
            while (!listed)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_TRUE(query.exec(QStringLiteral("COMMIT")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    });
    while (!writing)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<std::string> ports;
    std::string failure;
    try {
        history->list({}, [&ports](const servicebook::HistoryEntry& entry) { ports.push_back(entry.port); });
    } catch (const servicebook::HistoryError& error) {
        failure = error.what();
    }
    listed = true;
    writer.join();
    EXPECT_EQ(failure, "");
    ASSERT_EQ(ports.size(), 10u);
    EXPECT_EQ(std::count(ports.begin(), ports.end(), "COM9"), 0);
}

// Worked out without the system's help, every time reads as Qt reads it:
// in UTC, and in a zone with summer time, on either side of its changes.
TEST(HistoryTimes, ReadAsTheSystemReadsThem)
{
    EXPECT_EQ(servicebook::utc_text(at(NOON + 7)), "2026-12-19T13:02:00.007Z");
    EXPECT_EQ(servicebook::utc_text(at(-1)), "1969-12-31T23:59:59.999Z");
    // Windows takes its zone from the system alone, where QDateTime's C
    // library would take TZ: there the test runs in the system's zone.
#ifndef _WIN32
    const QByteArray zone = qgetenv("TZ");
    const bool had_zone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Europe/Berlin");
#endif
    servicebook::LocalTimes times;
    // 2027, newest first as a listing goes, in steps that land on both
    // sides of each change (28 March, 31 October) and on its hour.
    const std::int64_t year_end = 1830297600000;
    for (std::int64_t t = year_end; t > year_end - 366LL * 86400000; t -= 3600000 * 7 + 60000 * 13) {
        const std::string expected =
            QDateTime::fromMSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
        ASSERT_EQ(times.text(at(t)), expected) << t;
    }
    for (const std::int64_t change : {1806195600000LL, 1824944400000LL}) {
        for (const std::int64_t t : {change - 1000, change, change + 1000})
            EXPECT_EQ(times.text(at(t)),
                      QDateTime::fromMSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString())
                << t;
    }
#ifndef _WIN32
    if (had_zone)
        qputenv("TZ", zone);
    else
        qunsetenv("TZ");
#endif
}

TEST_P(HistoryStore, AStoreOfANewerSchemaIsRefusedAndLeftAsItIs)
{
    store.execute({"CREATE TABLE schema_version (version INTEGER NOT NULL)", "INSERT INTO schema_version VALUES (7)"});
    const std::string message = failure_of([&] { open(); });
    EXPECT_EQ(message, "service history " + store.location +
                           ": its schema is version 7, newer than this tool knows (6): use a newer tool");
    EXPECT_EQ(store.value("SELECT version FROM schema_version").toInt(), 7);
}

// What recording adds to an operation's time, as its caller waits for it:
// printed for both kinds of operation. An update's page reports never wait
// for the store, which the bound on them holds.
TEST_P(HistoryStore, RecordingCostsItsCallerLittle)
{
    using Clock = std::chrono::steady_clock;
    const auto history = open();
    data::BatteryData record;
    cellgate::BatteryVxInterface battery(record);
    constexpr int RUNS = 40;
    constexpr std::size_t PAGES = 100;
    const cellgate::PageImage image = image_of(std::string(PAGES, 'P') + "\n");
    std::vector<double> identify_ms, update_ms, pages_ms;
    const auto since = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    for (int run = 0; run < RUNS; ++run) {
        Clock::time_point start = Clock::now();
        servicebook::Recording identify = history->begin("COM3", cellgate::Operation::Identify);
        identify.identified(SAMPLE_PACK);
        identify.finish(Outcome::Ok);
        identify_ms.push_back(since(start));

        start = Clock::now();
        servicebook::Recording update = history->begin_update("COM3", image);
        double spent = since(start);
        {
            start = Clock::now();
            update.identified(SAMPLE_PACK);
            update.observer().about_to_change(ERASE);
            spent += since(start);
            start = Clock::now();
            for (std::size_t page = 1; page <= PAGES; ++page)
                update.observer().pages_confirmed(page);
            pages_ms.push_back(since(start));
            spent += pages_ms.back();
        }
        start = Clock::now();
        update.finish(Outcome::Ok);
        update_ms.push_back(spent + since(start));
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const auto worst = [](const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); };
    std::cout << "history cost (" << (GetParam() == Kind::Sqlite ? "SQLite" : "PostgreSQL")
              << "): identify median " << median(identify_ms) << " ms (worst " << worst(identify_ms)
              << "), update of " << PAGES << " pages median " << median(update_ms) << " ms (worst "
              << worst(update_ms) << "), of which its page reports " << median(pages_ms) << " ms\n";
    RecordProperty("identify_ms", std::to_string(median(identify_ms)));
    RecordProperty("update_ms", std::to_string(median(update_ms)));
    EXPECT_LT(median(pages_ms), 5.0) << "page reports wait for the store";
    EXPECT_EQ(history->entry(history->entries().front().id)->pages_confirmed, static_cast<std::int64_t>(PAGES));
}

// A PostgreSQL server that stops answering while its machine still takes
// the bytes (a frozen server process, a hung server): opening fails at the
// connection's deadline, and a call under way is cut at it; the outcome it
// could not write is kept in the journal and goes into the store once the
// server answers again. The Linux tests freeze their server itself
// (tests/cli/history_outage_test.cpp); here a relay stops passing bytes on.
TEST(FrozenServer, NoCallOutlastsItsDeadlineAndNoOutcomeIsLost)
{
    const historytest::PostgresqlServer& server = historytest::PostgresqlServer::get();
    if (!server.skip_reason.empty() || server.port == 0)
        GTEST_SKIP() << "no PostgreSQL server: " << (server.port == 0 ? "this run's server is not on TCP" : server.skip_reason);
    historytest::Store store;
    ASSERT_TRUE(store.make(Kind::Postgresql));
    historytest::SilentRelay relay(server.port);
    const std::string location = store.location_on(relay.port()) + "&connect_timeout=2";

    relay.freeze();
    const std::string refused = failure_of([&] { servicebook::History::open(location, CLIENT); });
    EXPECT_NE(refused.find("timeout expired"), std::string::npos) << refused;
    relay.thaw();

    std::int64_t id = 0;
    {
        const auto history = servicebook::History::open(location, CLIENT);
        servicebook::Recording recording = history->begin("COM5", cellgate::Operation::Log);
        recording.identified(SAMPLE_PACK);
        id = recording.id();
        relay.freeze();
        try {
            recording.finish(Outcome::Ok, {}, {.log = "five!", .log_missing = {}});
            ADD_FAILURE() << "the outcome was written to a frozen server";
        } catch (const servicebook::OutcomeNotRecorded& error) {
            EXPECT_NE(std::string(error.what()).find("did not answer within 2 s"), std::string::npos) << error.what();
            EXPECT_FALSE(error.journal().empty());
        }
        relay.thaw();
    }

    // The server ends the cut session, and with it the row's run lock, once
    // it reads that its client is gone; until then the row reads as running
    // and the journal keeps the outcome.
    std::optional<servicebook::HistoryEntry> kept;
    for (int attempt = 0; attempt < 50 && (!kept || kept->outcome != Outcome::Ok); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kept = servicebook::History::open(location, CLIENT)->entry(id);
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->outcome, Outcome::Ok);
    EXPECT_EQ(kept->log_size, 5);
}

#ifdef _WIN32
// libpq reads PGPASSFILE in the ANSI code page, which holds no Ł or Ж: the
// file it names is found all the same, and its password, which is not ASCII
// either, goes to the server as written.
TEST(PostgresqlPasswordFile, NamedByPGPASSFILEInAFolderOutsideTheAnsiCodePage)
{
    const historytest::PostgresqlServer& server = historytest::PostgresqlServer::get();
    if (!server.skip_reason.empty() || server.port == 0)
        GTEST_SKIP() << "no PostgreSQL server: " << (server.port == 0 ? "this run's server is not on TCP" : server.skip_reason);
    historytest::Store store;
    ASSERT_TRUE(store.make(Kind::Postgresql));
    const std::string location = store.location_on(server.port, false);
    ASSERT_EQ(location.find("passfile"), std::string::npos);
    const std::wstring passfile = QString::fromStdString(server.passfile).toStdWString();
    ASSERT_EQ(::_wputenv_s(L"PGPASSFILE", passfile.c_str()), 0);
    const std::string opened = failure_of([&] {
        servicebook::History::open(location, CLIENT)->entries();
        throw std::runtime_error("opened");
    });
    ::_wputenv_s(L"PGPASSFILE", L"");
    EXPECT_EQ(opened, "opened");
}
#endif

// On PostgreSQL a run lock goes with its session, which the server may
// drop while the run goes on: a started row whose lock is free reads as
// interrupted only once it has shown no progress for 30 s.
struct Silence {
    const char* name;
    std::string heartbeat;  // SQL for the row's heartbeat_at
    Outcome read_as;
};

void PrintTo(const Silence& s, std::ostream* out)
{
    *out << s.name;
}

class PostgresqlRun : public testing::TestWithParam<Silence> {
protected:
    void SetUp() override
    {
        if (!store.make(Kind::Postgresql))
            GTEST_SKIP() << "no PostgreSQL server: " << historytest::PostgresqlServer::get().skip_reason;
    }

    historytest::Store store;
};

const std::string SERVER_NOW = "CAST(EXTRACT(EPOCH FROM clock_timestamp()) * 1000 AS BIGINT)";

TEST_P(PostgresqlRun, WhoseLockIsFreeIsInterruptedOnlyAfterItsSilence)
{
    const auto history = servicebook::History::open(store.location, CLIENT);
    store.execute({"INSERT INTO operations (started_at, os_user, host, tool_version, port, operation, outcome, "
                   "heartbeat_at) VALUES (1797685320000, 'tech', 'bench1', 'vx7k 0.1.0', 'COM3', 'flash', "
                   "'started', " + GetParam().heartbeat + ")"});
    EXPECT_EQ(history->entries().at(0).outcome, GetParam().read_as);
}

INSTANTIATE_TEST_SUITE_P(
    Silences, PostgresqlRun,
    testing::Values(Silence{"ShownProgressLately", SERVER_NOW + " - 10000", Outcome::Started},
                    Silence{"SilentForLonger", SERVER_NOW + " - 31000", Outcome::Interrupted},
                    // A row from before heartbeats, or one whose run ended without its outcome.
                    Silence{"NoHeartbeat", "NULL", Outcome::Interrupted}),
    [](const testing::TestParamInfo<Silence>& info) { return std::string(info.param.name); });

// The server drops a running update's session (pg_terminate_backend): a
// second reader sees it running all along, and the run takes its lock
// again with its next heartbeat, so that a silence does not end it either.
TEST(PostgresqlHistory, ARunWhoseSessionTheServerDropsIsStillSeenRunning)
{
    historytest::Store store;
    if (!store.make(Kind::Postgresql))
        GTEST_SKIP() << "no PostgreSQL server: " << historytest::PostgresqlServer::get().skip_reason;
    const auto running = servicebook::History::open(store.location + "&application_name=pw_running", CLIENT);
    const auto reader = servicebook::History::open(store.location, CLIENT);
    servicebook::Recording recording = running->begin_update("COM3", THREE_PAGES);
    recording.identified(SAMPLE_PACK);
    recording.observer().pages_confirmed(1);
    EXPECT_EQ(reader->entry(recording.id())->outcome, Outcome::Started);

    const std::string locks = "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted AND database = "
                              "(SELECT oid FROM pg_database WHERE datname = current_database())";
    ASSERT_EQ(store.value(locks).toInt(), 1);
    store.execute({"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'pw_running'"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (store.value(locks).toInt() == 0 && std::chrono::steady_clock::now() < deadline) {
        EXPECT_EQ(reader->entry(recording.id())->outcome, Outcome::Started);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_EQ(store.value(locks).toInt(), 1) << "the run did not take its lock again";

    store.execute({"UPDATE operations SET heartbeat_at = heartbeat_at - 60000"});
    EXPECT_EQ(reader->entry(recording.id())->outcome, Outcome::Started);
    recording.observer().pages_confirmed(3);
    recording.finish(Outcome::Ok);
    EXPECT_EQ(reader->entry(recording.id())->outcome, Outcome::Ok);
}

TEST(SqliteHistory, ACorruptFileIsRefusedAndLeftAsItWas)
{
    const QTemporaryDir dir = historytest::store_folder();
    const std::string path = dir.filePath(QStringLiteral("history.sqlite")).toStdString();
    std::string garbage(8192, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 7919) % 251);
    std::ofstream(path, std::ios::binary) << garbage;

    const std::string message = failure_of([&] { servicebook::History::open(path, CLIENT); });
    EXPECT_EQ(message, "service history " + path + ": file is not a database");
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
}

#ifndef _WIN32
// The close leaves the checkpoint to SQLite's own: the write-ahead log stays
// beside the file, every record in it, and the next run reads them.
TEST(SqliteHistory, TheCloseLeavesTheLogBesideTheFile)
{
    const QTemporaryDir dir = historytest::store_folder();
    const std::string path = dir.filePath(QStringLiteral("history.sqlite")).toStdString();
    std::int64_t id = 0;
    {
        const std::unique_ptr<servicebook::History> history = servicebook::History::open(path, CLIENT);
        servicebook::Recording recording = history->begin("/dev/ttyUSB0", cellgate::Operation::Identify);
        recording.identified(SAMPLE_PACK);
        id = recording.id();
        recording.finish(Outcome::Ok);
    }
    EXPECT_GT(std::filesystem::file_size(path + "-wal"), 0u);
    const std::optional<servicebook::HistoryEntry> entry = servicebook::History::open(path, CLIENT)->entry(id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->outcome, Outcome::Ok);
    EXPECT_EQ(entry->serial_number, SAMPLE_PACK.serial_number);
}
#endif

struct Location {
    const char* name;
    std::string location;
    std::string says;  // the message holds it
};

void PrintTo(const Location& l, std::ostream* out)
{
    *out << l.name;
}

class HistoryLocation : public testing::TestWithParam<Location> {};

TEST_P(HistoryLocation, ThatCannotBeUsedIsNamedWithTheReason)
{
    const Location& l = GetParam();
    const std::string message = failure_of([&] { servicebook::History::open(l.location, CLIENT); });
    EXPECT_NE(message.find(l.says), std::string::npos) << message;
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryLocation,
    testing::Values(
        Location{"PasswordInTheUserPart", "postgresql://clerk:secret@/nodb?host=/vx7k-no-such-folder",
                 "service history postgresql://clerk:***@/nodb?host=/vx7k-no-such-folder: a password must not be "
                 "written in the URL"},
        Location{"PasswordAsAnOption", "postgres://clerk@bench/history?password=secret",
                 "history?password=***: a password must not be written in the URL"},
        Location{"PasswordWrittenInEscapes", "postgres://clerk@bench/history?pass%77ord=secret",
                 "history?pass%77ord=***: a password must not be written in the URL"},
        Location{"PasswordAfterAHash", "postgresql://clerk@bench/history?application_name=x#&password=secret",
                 "#&password=***: a password must not be written in the URL"},
        Location{"Hash", "postgresql://clerk@bench/history#x", "a # and what follows it have no meaning"},
        Location{"SeveralServers", "postgresql://clerk@h1:5432,h2:5433/history",
                 "several servers in one URL (host1:port1,host2:port2) are not supported: name one"},
        Location{"NoDatabase", "postgresql://clerk@bench", "the URL names no database"},
        Location{"PortOutOfRange", "postgresql://clerk@bench:99999/history", "the port must be a number from 1 to 65535, not 99999"},
        Location{"UnknownOption", "postgresql://clerk@bench/history?no-such=1", "'no-such' is no connection option"},
        Location{"BrokenEscape", "postgresql://clerk@bench/hist%zzory", "a % in the URL must be followed by two hex digits"},
        Location{"OtherKindOfStore", "mysql://clerk@bench/history", "unknown kind of store"},
        Location{"Folder", "/tmp", "service history /tmp: is a folder, not a database file"}),
    [](const testing::TestParamInfo<Location>& info) { return std::string(info.param.name); });

}  // namespace
