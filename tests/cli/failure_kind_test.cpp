// SPDX-License-Identifier: Apache-2.0
// Every error an operation can end with, sorted into its kind once: the
// exit status of vx7k and the outcome in the service history both follow
// from that kind.
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "cellgate/errors.hpp"
#include "cellgate/failure_kind.hpp"
#include "interrupt.hpp"
#include "port_run.hpp"
#include "servicebook/entry.hpp"
#include "tellwire/errors.hpp"
#include "tool.hpp"

namespace {

using cellgate::FailureKind;
using servicebook::Outcome;

struct Case {
    std::string name;
    std::exception_ptr error;
    FailureKind kind;
    int status;                      // with no signal come and no history row begun
    std::optional<Outcome> outcome;  // for an error the history can be handed
};

TEST(FailureKind, EachErrorGivesItsKindStatusAndOutcome)
{
    const Case cases[] = {
        {"stop", std::make_exception_ptr(cellgate::Cancelled("stopped on request")), FailureKind::Stopped,
         vx7kcli::interrupt_status(), Outcome::Interrupted},
        {"history", std::make_exception_ptr(servicebook::HistoryError("/tmp/h.sqlite", "disk full")),
         FailureKind::Record, vx7kcli::EXIT_HISTORY, Outcome::Failed},
        {"line", std::make_exception_ptr(tellwire::PortError("COM3: device disconnected")), FailureKind::Line,
         vx7kcli::EXIT_PACK, Outcome::Failed},
        {"no match", std::make_exception_ptr(tellwire::Error("read_mdb_address - no match found")),
         FailureKind::Console, vx7kcli::EXIT_PACK, Outcome::Failed},
        {"decoding", std::make_exception_ptr(tellwire::DecodingError("the answer is not UTF-8")),
         FailureKind::Console, vx7kcli::EXIT_PACK, Outcome::Failed},
        {"own check", std::make_exception_ptr(cellgate::Error("a string number must be a whole number from 1 to 5")),
         FailureKind::Check, vx7kcli::EXIT_PACK, Outcome::Failed},
        {"record", std::make_exception_ptr(cellgate::RecordError("the record could not be kept")),
         FailureKind::Record, vx7kcli::EXIT_HISTORY, Outcome::Failed},
        {"encoding", std::make_exception_ptr(tellwire::EncodingError("not ASCII")), FailureKind::Other,
         vx7kcli::EXIT_PACK, Outcome::Failed},
        {"other", std::make_exception_ptr(std::runtime_error("out of memory")), FailureKind::Other,
         vx7kcli::EXIT_PACK, Outcome::Failed},
        {"no std::exception", std::make_exception_ptr(7), FailureKind::Other, vx7kcli::EXIT_PACK, std::nullopt},
    };
    for (const Case& row : cases) {
        const FailureKind kind = cellgate::failure_kind(row.error);
        EXPECT_EQ(kind, row.kind) << row.name;
        EXPECT_EQ(vx7kcli::exit_status(kind, false), row.status) << row.name;
        if (!row.outcome)
            continue;
        try {
            std::rethrow_exception(row.error);
        } catch (const std::exception& caught) {
            EXPECT_EQ(cellgate::failure_kind(caught), row.kind) << row.name;
            EXPECT_EQ(servicebook::outcome_of(caught), *row.outcome) << row.name;
        }
    }
}

}  // namespace
