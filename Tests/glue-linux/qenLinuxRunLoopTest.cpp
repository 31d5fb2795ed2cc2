// The Linux run loop: it steps until a stop signal arrives or the window closes, returns 0, and
// gives the signals' earlier handling back.
#include "glue-linux/qenLinuxRunLoop.h"

#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

namespace {

struct StopAfter {
    int signal;
    int stepsBeforeSignal;
    int steps = 0;
};

void countAndStop(void* context) {
    StopAfter& stop = *static_cast<StopAfter*>(context);
    if (++stop.steps == stop.stepsBeforeSignal)
        raise(stop.signal);
}

TEST(LinuxRunLoopTest, StepsUntilAStopSignalThenReturnsZero) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        StopAfter stop{signal, 3};
        qen::test::LogCapture log;
        EXPECT_EQ(qen::internal::runFrameLoop(&countAndStop, &stop), 0);
        // A signal from an earlier loop does not end this one before its own.
        EXPECT_EQ(stop.steps, 3);
        const std::string& text = log.text();
        const size_t entering = text.find("entering Linux run loop");
        ASSERT_NE(entering, std::string::npos) << text;
        EXPECT_NE(text.find("[LINUX] leaving run loop on ", entering), std::string::npos) << text;
    }
}

void recordSignal(int) {}

TEST(LinuxRunLoopTest, RestoresTheEarlierHandlingOfTheStopSignals) {
    struct sigaction custom;
    std::memset(&custom, 0, sizeof custom);
    custom.sa_handler = &recordSignal;
    sigemptyset(&custom.sa_mask);
    struct sigaction previousHup;
    struct sigaction previousInt;
    ASSERT_EQ(sigaction(SIGHUP, &custom, &previousHup), 0);
    ASSERT_EQ(sigaction(SIGINT, nullptr, &previousInt), 0);

    StopAfter stop{SIGTERM, 1};
    qen::test::LogCapture log;
    EXPECT_EQ(qen::internal::runFrameLoop(&countAndStop, &stop), 0);

    struct sigaction now;
    ASSERT_EQ(sigaction(SIGHUP, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, &recordSignal);
    ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, previousInt.sa_handler);
    sigaction(SIGHUP, &previousHup, nullptr);
}

void stopAsAClosedWindow(void* context) {
    int& steps = *static_cast<int*>(context);
    if (++steps == 2)
        qen::requestLinuxLoopStop();
}

TEST(LinuxRunLoopTest, ClosedWindowEndsTheLoopLikeAStopSignal) {
    int steps = 0;
    qen::test::LogCapture log;
    EXPECT_EQ(qen::internal::runFrameLoop(&stopAsAClosedWindow, &steps), 0);
    EXPECT_EQ(steps, 2);
    EXPECT_NE(log.text().find("[LINUX] leaving run loop on window close"), std::string::npos) << log.text();
}

TEST(LinuxRunLoopTest, RefusesToRunWithoutASystem) {
    qen::test::LogCapture log;
    EXPECT_EQ(qen::runLinuxLoop(), -1);
    EXPECT_NE(log.text().find("[ERROR] [LINUX] run loop started without a System"), std::string::npos)
        << log.text();
    EXPECT_EQ(log.text().find("entering Linux run loop"), std::string::npos) << log.text();
}

} // namespace
