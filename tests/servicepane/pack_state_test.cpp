// SPDX-License-Identifier: Apache-2.0
// What the window knows of the pack from the facts its jobs' procedures
// tell, worked out without a window or a pack.
#include <QtTest>

#include <stdexcept>
#include <string>
#include <vector>

#include "pack_facts.hpp"
#include "servicepane/pack_state.hpp"

using servicepane::Operation;
using servicepane::PackFact;
using servicepane::PackState;
using Kind = servicepane::PackFact::Kind;

namespace {

// One step of a sequence: the window's own doing, or a fact told.
struct Step {
    enum class What { Identified, Began, Ended, Told } what;
    std::string serial{};
    Operation operation = Operation::FirmwareUpdate;
    Kind fact = Kind::IdentityRead;
};

Step identified(std::string serial)
{
    return {Step::What::Identified, std::move(serial)};
}
Step began(Operation operation = Operation::FirmwareUpdate)
{
    return {Step::What::Began, {}, operation};
}
Step ended()
{
    return {Step::What::Ended};
}
Step told(Kind fact)
{
    return {Step::What::Told, {}, Operation::FirmwareUpdate, fact};
}

// What the window shows of a state: the header's firmware "no longer
// current", the Firmware tab's red no-firmware line, the question before a
// stop, and whether a job holds the service area off.
struct Shown {
    bool header_stale = false;
    bool no_firmware_line = false;
    bool stop_asks = false;
    bool job_running = false;

    friend bool operator==(const Shown&, const Shown&) = default;
};

Shown shown(const PackState& state)
{
    return {state.firmware_stale(), state.without_firmware(), state.transfer_under_way(), state.job().has_value()};
}

// The record's observer as a recording has it: refuses the change when
// told to, as a store that cannot take it does.
struct Record final : cellgate::Observer {
    void about_to_change(const cellgate::Change&) override
    {
        heard.push_back("change");
        if (refuse)
            throw std::runtime_error("the store did not take it");
    }
    void flash_written() override { heard.push_back("written"); }
    bool refuse = false;
    std::vector<std::string> heard;
};

}  // namespace

Q_DECLARE_METATYPE(std::vector<Step>)
Q_DECLARE_METATYPE(Shown)

class PackStateTest : public QObject {
    Q_OBJECT

private slots:
    void sequences_data()
    {
        QTest::addColumn<std::vector<Step>>("steps");
        QTest::addColumn<Shown>("expected");
        const Shown idle{};
        const Shown transferring{true, false, true, true};
        const Shown left_without{true, true, false, false};

        QTest::newRow("identified, nothing runs") << std::vector{identified("A")} << idle;
        QTest::newRow("an update checks the bootloader: nothing changed yet")
            << std::vector{identified("A"), began()} << Shown{false, false, false, true};
        QTest::newRow("erase announced: the firmware read is gone, a stop asks")
            << std::vector{identified("A"), began(), told(Kind::EraseAnnounced)} << transferring;
        QTest::newRow("a stop before the erase's line: as before")
            << std::vector{identified("A"), began(), told(Kind::EraseAnnounced), told(Kind::EraseNotMade), ended()}
            << idle;
        QTest::newRow("failed between the erase and the last page: no firmware")
            << std::vector{identified("A"), began(), told(Kind::EraseAnnounced), ended()} << left_without;
        QTest::newRow("every page written, the restart failed: the image is whole")
            << std::vector{identified("A"), began(), told(Kind::EraseAnnounced), told(Kind::FlashWritten), ended()}
            << idle;
        QTest::newRow("completed and identified again")
            << std::vector{identified("A"), began(), told(Kind::EraseAnnounced), told(Kind::FlashWritten),
                           told(Kind::IdentityRead), ended()}
            << idle;
        QTest::newRow("a second update, declined: still without firmware")
            << std::vector{identified("A"), began(), told(Kind::EraseAnnounced), ended(), began(), ended()}
            << left_without;
        QTest::newRow("a second update stopped before its erase: still without firmware")
            << std::vector{identified("A"), began(), told(Kind::EraseAnnounced), ended(), began(),
                           told(Kind::EraseAnnounced), told(Kind::EraseNotMade), ended()}
            << left_without;
        QTest::newRow("a second update that completes mends it")
            << std::vector{identified("A"), began(), told(Kind::EraseAnnounced), ended(), began(),
                           told(Kind::EraseAnnounced), told(Kind::FlashWritten), ended()}
            << idle;
        QTest::newRow("the same pack shown again keeps the warning")
            << std::vector{identified("A"), began(), told(Kind::EraseAnnounced), ended(), identified("A")}
            << left_without;
        QTest::newRow("another pack identified: the warning was of the one before")
            << std::vector{identified("A"), began(), told(Kind::EraseAnnounced), ended(), identified("B")} << idle;
        QTest::newRow("a recovery of a pack never identified, cut off")
            << std::vector{began(), told(Kind::EraseAnnounced), ended()} << left_without;
        QTest::newRow("another job than an update asks nothing of a stop")
            << std::vector{identified("A"), began(Operation::Log)} << Shown{false, false, false, true};
    }

    void sequences()
    {
        QFETCH(std::vector<Step>, steps);
        QFETCH(Shown, expected);
        PackState state;
        for (const Step& step : steps) {
            switch (step.what) {
            case Step::What::Identified: state.identified_as(step.serial); break;
            case Step::What::Began: state.job_began(step.operation); break;
            case Step::What::Ended: state.job_ended(); break;
            case Step::What::Told: state.told({step.fact}); break;
            }
        }
        const Shown actual = shown(state);
        QCOMPARE(actual.header_stale, expected.header_stale);
        QCOMPARE(actual.no_firmware_line, expected.no_firmware_line);
        QCOMPARE(actual.stop_asks, expected.stop_asks);
        QCOMPARE(actual.job_running, expected.job_running);
    }

    // Only the pack shown before makes another one: the first identification
    // has no outcomes of a pack before to clear.
    void another_pack()
    {
        PackState state;
        QVERIFY(state.identified_as("A"));
        QVERIFY(!state.identified_as("A"));
        QVERIFY(state.identified_as("B"));
    }

    // The record hears a change first: one it refuses is never sent, and the
    // window must not take the pack for erased.
    void the_record_hears_first()
    {
        servicepane::PackFacts facts;
        Record record;
        servicepane::ToldToWindow told(facts, [&record] { return &record; });
        told.about_to_change({.kind = cellgate::Change::Kind::Erase});
        told.flash_written();
        QCOMPARE(record.heard, (std::vector<std::string>{"change", "written"}));
        QCOMPARE(facts.take(), (std::vector<PackFact>{{Kind::EraseAnnounced}, {Kind::FlashWritten}}));
        QVERIFY(facts.take().empty());

        record.refuse = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 told.about_to_change({.kind = cellgate::Change::Kind::Erase}));
        QVERIFY(facts.take().empty());
        // Nothing recorded: the window still hears, and a change that is no
        // erase is nothing it shows.
        servicepane::ToldToWindow unrecorded(facts, [] { return nullptr; });
        unrecorded.about_to_change({.kind = cellgate::Change::Kind::Address, .unit_id = 3});
        unrecorded.about_to_change({.kind = cellgate::Change::Kind::Erase});
        QCOMPARE(facts.take(), (std::vector<PackFact>{{Kind::EraseAnnounced}}));
    }
};

QTEST_APPLESS_MAIN(PackStateTest)
#include "pack_state_test.moc"
