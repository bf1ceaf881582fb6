// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "testsupport/memory_port.hpp"

namespace {

using testsupport::MemoryPort;

// Four reads consume one fed text in order. Asking for "\r\r" returns "def\r\r" whole, so a
// terminator is matched as a string, and one that does not come yields the remaining "gh" instead
// of an exception.
TEST(MemoryPort, ReadStopsAtTheTerminatorOrReturnsAllThatArrived)
{
    MemoryPort port;
    port.feed("abc\rdef\r\rgh");
    EXPECT_EQ(port.read_until("\r"), "abc\r");
    EXPECT_EQ(port.read_until("\r\r"), "def\r\r");
    EXPECT_EQ(port.read_until("Ready.\r"), "gh");  // timed out
    EXPECT_EQ(port.read_line(), "");
}

TEST(MemoryPort, ScriptReleasesEachAnswerOnceItsCommandIsComplete)
{
    MemoryPort port;
    port.expect("R209\r", testsupport::standard_answer("209 = 17"));
    port.expect("EXIT\r", "x");
    // The command arrives in two writes: "R2" is only a prefix of the expected "R209\r", so it
    // must neither fail the test nor release the answer.
    port.write("R2");
    EXPECT_EQ(port.buffered(), "");
    port.write("09\r");
    EXPECT_EQ(port.buffered(), "209 = 17\r9 chars answered\rReady.\r");
    EXPECT_EQ(port.unanswered(), std::vector<std::string>{"EXIT\r"});
    EXPECT_FALSE(testsupport::all_answered(port));
    port.write("EXIT\r");
    EXPECT_TRUE(testsupport::all_answered(port));
    EXPECT_EQ(port.written(), "R209\rEXIT\r");
}

TEST(MemoryPort, ScriptDeviationsFailTheTestWithBothTextsEscaped)
{
    MemoryPort port;
    port.expect("R209\r", "209 = 17");
    EXPECT_NONFATAL_FAILURE(port.write("R210\r"), R"("R210\r" written where "R209\r" was expected)");
    EXPECT_EQ(port.buffered(), "");
    port.write("R209\r");  // the refused command did not use up the exchange
    EXPECT_EQ(port.buffered(), "209 = 17");

    MemoryPort done;
    // An empty answer still makes a full exchange, so the first write uses up the script and the
    // second finds nothing left to match.
    done.expect("L\r", "");
    done.write("L\r");
    EXPECT_NONFATAL_FAILURE(done.write("L\r"), "after the last scripted exchange");
}

TEST(MemoryPort, UnaskedExchangeFailsTheTestWhenThePortGoes)
{
    // The port lives inside the block because its destruction reports the open exchange. Declared
    // outside, it would report after the macro had stopped collecting failures.
    EXPECT_NONFATAL_FAILURE(
        {
            MemoryPort port;
            port.expect("RESET\r", "WAIT\r");
        },
        R"(never asked for: "RESET\r")");
}

TEST(MemoryPort, PlannedFaultsAndCloseThrowPortError)
{
    MemoryPort port;
    port.feed("abc\n");
    port.fail_next_read("gone");
    EXPECT_THROW(port.read_line(), tellwire::PortError);
    EXPECT_EQ(port.read_line(), "abc\n");  // one read only
    port.fail_next_write();
    EXPECT_THROW(port.write("X\r"), tellwire::PortError);
    EXPECT_EQ(port.written(), "");
    // A repeated close must not throw; only the reads and writes after it do.
    port.close();
    port.close();
    EXPECT_THROW(port.write("X\r"), tellwire::PortError);
    EXPECT_THROW(port.read_line(), tellwire::PortError);
}

TEST(MemoryPort, SharesSeeOneLineAndCloseOnTheirOwn)
{
    MemoryPort port;
    port.expect("LVERB\r", "verbose\n");
    {
        std::unique_ptr<tellwire::Port> owned = port.share();
        EXPECT_EQ(port.open_shares(), 1);
        owned->write("LVERB\r");
        EXPECT_EQ(owned->read_line(), "verbose\n");
        owned->close();
        EXPECT_EQ(port.open_shares(), 0);
        EXPECT_THROW(owned->read_line(), tellwire::PortError);
    }
    // Dropping a share without closing it lowers the count too, while the port itself stays open
    // and keeps what the share wrote.
    auto dropped = port.share();
    dropped.reset();
    EXPECT_EQ(port.open_shares(), 0);
    EXPECT_FALSE(port.is_closed());
    EXPECT_EQ(port.written(), "LVERB\r");
}

}  // namespace
