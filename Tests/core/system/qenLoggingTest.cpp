// Log statements: prefixes, trimming, the time column, masks, histories, and whole lines.
#include "core/system/qenLogging.h"
#include "core/system/qenLogBackendInternals.h"
#include "core/system/qenSystem.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

namespace {

using qen::logging::MessageStream;

// Shared by all tests that use the fake clock: registerWithFakeClock sets it to 5000 s, and a test
// moves it to let logged time pass.
qen::Clock::TimeOfDay g_now;
qen::Clock::TimeOfDay fakeTimeOfDay() {
    return g_now;
}

// The MessageStream is a temporary that is destroyed at the end of its statement, so the finished
// line must be out before the captured text is fetched. Captures of standard output cannot be
// nested, so this must not be called while a test holds one open.
std::string capture(int level, int mask, const char* text) {
    testing::internal::CaptureStdout();
    MessageStream(__FILE__, level, __LINE__, mask) << text;
    return testing::internal::GetCapturedStdout();
}

class LoggingTest : public ::testing::Test {
protected:
    // The back end is global, so one left registered would put time columns into the next test's
    // lines. This also runs after tests that registered none or have already unregistered it.
    void TearDown() override { qen::LogBackend::unregisterBackend(); }

    // Registers the back end with a clock that reads `g_now`, starting at 0 ms.
    qen::LogBackendInternals& registerWithFakeClock(bool keepHistory) {
        qen::LogBackend::registerBackend(keepHistory);
        qen::LogBackendInternals* backend = qen::LogBackend::getBackend();
        // Must come before the clock is built, because a Clock counts from the reading it takes at
        // construction. The other order would make the first time column depend on what an earlier
        // test left in `g_now`.
        g_now = {5000, 0};
        backend->clock = qen::Clock(fakeTimeOfDay);
        return *backend;
    }
};

TEST_F(LoggingTest, UntimedLinesCarryTheLevelPrefixAndLoseTrailingBlanks) {
    struct Case {
        int level;
        const char* text;
        const char* expected;
    };
    // Levels 0 to 4 are known, and only 1 to 4 have a prefix; 7 and -1 print bare. Trimming
    // affects the statement's own text and not the prefix, so a text of blanks at level 2 still
    // gives "[ERROR] " with its blank.
    const Case cases[] = {
        {0, "plain", "plain\n"},
        {1, "careful", "[WARNING] careful\n"},
        {2, "word \n\n", "[ERROR] word\n"},
        {3, "checked", "[ASSERT] checked\n"},
        {4, "the end", "[FATAL] the end\n"},
        {7, "unknown level", "unknown level\n"},
        {-1, "negative level", "negative level\n"},
        {2, " \t\f\v\r\n", "[ERROR] \n"},
        {0, "  \n", "\n"},
        {0, "inner\nline ends stay\t\r\n", "inner\nline ends stay\n"},
        {1, "  leading blanks stay", "[WARNING]   leading blanks stay\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(capture(c.level, qen::logging::Program, c.text), c.expected);
    }
}

TEST_F(LoggingTest, SuppressedStatementWritesNothing) {
    EXPECT_EQ(capture(2, qen::logging::Suppressed, "hidden"), "");
    // The second round has a back end that keeps history, so a suppressed statement must stay out
    // of the lists as well as off standard output. The expected "" means that not even a line end
    // is written.
    registerWithFakeClock(true);
    EXPECT_EQ(capture(2, qen::logging::Suppressed, "hidden"), "");
    EXPECT_TRUE(qen::LogBackend::getBackend()->history1.empty());
    EXPECT_TRUE(qen::LogBackend::getBackend()->history2.empty());
}

TEST_F(LoggingTest, StreamsNumbersAndPrintsNullTextsAsNull) {
    const char* missing = nullptr;
    testing::internal::CaptureStdout();
    // Stream manipulators work as on a standard stream: std::hex applies to the number after it,
    // so 255 comes out as ff while the earlier 42 is decimal.
    QEN_LOG_WARNING << "count=" << 42 << " ratio=" << 0.5 << " name=" << missing << " hex=" << std::hex
                    << 255;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[WARNING] count=42 ratio=0.5 name=(null) hex=ff\n");
}

TEST_F(LoggingTest, LongStatementsAreEmittedWhole) {
    const std::string longText(5000, 'x');
    testing::internal::CaptureStdout();
    QEN_LOG_INFO << longText << "|" << longText;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), longText + "|" + longText + "\n");
}

TEST_F(LoggingTest, TimeColumnCountsFromRegistration) {
    registerWithFakeClock(false);
    struct Case {
        int64_t microsecondsLater;
        int mask;
        const char* expected;
    };
    // The column shows seconds with three decimals, padded to seven characters: 12345000
    // microseconds are 12345 ms, written " 12.345". A longer time widens it, as 1234.567 does with
    // eight. Mask 1 gives angle brackets and mask 2 square ones. The times never decrease, because
    // the one clock serves all rows and does not go back.
    const Case cases[] = {
        {0, 2, "[  0.000] [ERROR] x\n"},           {1234000, 2, "[  1.234] [ERROR] x\n"},
        {12345000, 2, "[ 12.345] [ERROR] x\n"},    {12345000, 1, "< 12.345> [ERROR] x\n"},
        {1234567000, 2, "[1234.567] [ERROR] x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Splits the offset into the two fields: 1234000 becomes second 5001 and 234000
        // microseconds.
        g_now = {5000 + c.microsecondsLater / 1000000, c.microsecondsLater % 1000000};
        EXPECT_EQ(capture(2, c.mask, "x"), c.expected);
    }
}

TEST_F(LoggingTest, RegisteringAgainKeepsClockAndHistoryAndOnlyChangesKeepHistory) {
    qen::LogBackendInternals& backend = registerWithFakeClock(true);
    capture(0, 2, "first");
    g_now.seconds += 2;
    qen::LogBackend::registerBackend(false);
    EXPECT_EQ(qen::LogBackend::getBackend(), &backend);
    EXPECT_FALSE(backend.keepHistory);
    // The 2.000 counts from the first registration; a restarted clock would print 0.000 here. With
    // history now off, this line is not stored, and the list keeps its single older entry.
    EXPECT_EQ(capture(0, 2, "second"), "[  2.000] second\n");
    ASSERT_EQ(backend.history2.size(), 1u);
    EXPECT_EQ(backend.history2[0].text, "first");
}

TEST_F(LoggingTest, HistoryListsFollowTheMaskBitsOnlyWhenKept) {
    struct Case {
        bool keep;
        int mask;
        size_t inList1;
        size_t inList2;
    };
    // Bit 1 of the mask selects history1 and bit 2 history2, so 3 stores the line in both and 0 in
    // neither.
    const Case cases[] = {
        {false, 1, 0, 0}, {false, 2, 0, 0}, {false, 3, 0, 0}, {true, 0, 0, 0},
        {true, 1, 1, 0},  {true, 2, 0, 1},  {true, 3, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "keep=" << c.keep << " mask=" << c.mask);
        qen::LogBackendInternals& backend = registerWithFakeClock(c.keep);
        // Read before the statement to give a lower bound for the entry's time stamp. That stamp
        // is compared with the calendar clock, not with the fake one.
        const int64_t before = qen::System::getUTCDateTimeStatic();
        capture(1, c.mask, "kept line  \n");
        EXPECT_EQ(backend.history1.size(), c.inList1);
        EXPECT_EQ(backend.history2.size(), c.inList2);
        for (const auto* list : {&backend.history1, &backend.history2}) {
            for (const auto& entry : *list) {
                EXPECT_EQ(entry.text, "[WARNING] kept line");
                EXPECT_GE(entry.utcTime, before);
            }
        }
        // Without this the next case would register over a live back end, which keeps its history,
        // and the counts would add up from case to case.
        qen::LogBackend::unregisterBackend();
    }
}

TEST_F(LoggingTest, BackEndSignalReceivesEachLineWithItsPrefix) {
    qen::LogBackendInternals& backend = registerWithFakeClock(false);
    std::vector<std::pair<int, std::string>> received;
    // Receivers get the level and the trimmed, prefixed text, without the time column or the line
    // end.
    backend.connect([&](int level, const char* text) { received.emplace_back(level, text); });
    capture(2, 2, "broken pipe \n");
    capture(0, 2, "fine");
    capture(1, qen::logging::Suppressed, "never");
    const std::vector<std::pair<int, std::string>> expected = {{2, "[ERROR] broken pipe"}, {0, "fine"}};
    EXPECT_EQ(received, expected);
}

TEST_F(LoggingTest, ReceiverThatLogsWritesToStandardOutputOnlyAndDoesNotDeadlock) {
    qen::LogBackendInternals& backend = registerWithFakeClock(false);
    int calls = 0;
    backend.connect([&](int, const char* text) {
        ++calls;
        // Logging from inside a receiver must not call the receivers again, or this one would
        // recurse without end; `calls` staying at 1 proves it. The outer line is written before
        // receivers run, which fixes the order of the two lines.
        QEN_LOG_WARNING << "receiver saw: " << text;
    });
    EXPECT_EQ(capture(0, 2, "outer"), "[  0.000] outer\n[  0.000] [WARNING] receiver saw: outer\n");
    EXPECT_EQ(calls, 1);
}

TEST_F(LoggingTest, UnregisteringDropsReceiversAndReturnsToUntimedLines) {
    registerWithFakeClock(false);
    int calls = 0;
    qen::LogBackend::getBackend()->connect([&](int, const char*) { ++calls; });
    qen::LogBackend::unregisterBackend();
    EXPECT_EQ(qen::LogBackend::getBackend(), nullptr);
    EXPECT_EQ(capture(1, 2, "after"), "[WARNING] after\n");
    // A fresh back end must not inherit the receiver connected to the earlier one, so `calls`
    // stays 0 even though logging goes through a back end again.
    qen::LogBackend::registerBackend(false);
    capture(1, 2, "again");
    EXPECT_EQ(calls, 0);
}

TEST_F(LoggingTest, LinesFromManyThreadsNeverInterleave) {
    registerWithFakeClock(false);
    constexpr int threadCount = 4;
    constexpr int linesPerThread = 200;
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t] {
            // The tail is 100 copies of the thread's own letter, so a piece of another thread's
            // line inside it would show.
            for (int i = 0; i < linesPerThread; ++i)
                QEN_LOG_INFO << "thread " << t << " line " << i << " " << std::string(100, char('a' + t));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::istringstream output(testing::internal::GetCapturedStdout());
    std::vector<int> nextLine(threadCount, 0);
    std::string line;
    int lines = 0;
    while (std::getline(output, line)) {
        ++lines;
        int t = -1, i = -1;
        char tail[128] = {};
        // The fake time stands still, so each line can be matched against a literal 0.000. The
        // width 127 leaves room for the terminating zero in `tail`.
        ASSERT_EQ(std::sscanf(line.c_str(), "[  0.000] thread %d line %d %127s", &t, &i, tail), 3) << line;
        // Must stop the test on a bad number, since `t` indexes `nextLine` just below.
        ASSERT_TRUE(t >= 0 && t < threadCount) << line;
        EXPECT_EQ(i, nextLine[t]++) << line;
        EXPECT_EQ(std::string(tail), std::string(100, char('a' + t))) << line;
    }
    EXPECT_EQ(lines, threadCount * linesPerThread);
}

} // namespace
