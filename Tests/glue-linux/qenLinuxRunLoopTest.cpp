// The Linux run loop: it steps until a stop signal arrives or the window closes, returns 0, and
// gives the signals' earlier handling back; a signal caught before it began ends it before its
// first step.
#include "glue-linux/qenLinuxRunLoop.h"

#include "core/system/qenSystem.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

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

TEST(LinuxRunLoopTest, AStopSignalCaughtBeforeTheLoopEndsItBeforeItsFirstStep) {
    constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous[std::size(Signals)];
    for (size_t i = 0; i < std::size(Signals); ++i)
        ASSERT_EQ(sigaction(Signals[i], nullptr, &previous[i]), 0);

    qen::catchStopSignals();
    for (int signal : Signals) {
        SCOPED_TRACE(strsignal(signal));
        // Caught, not fatal: the process goes on.
        ASSERT_EQ(raise(signal), 0);
        StopAfter stop{SIGTERM, 1000};
        qen::test::LogCapture log;
        EXPECT_EQ(qen::internal::runFrameLoop(&countAndStop, &stop), 0);
        EXPECT_EQ(stop.steps, 0);
        EXPECT_NE(log.text().find(std::string("[LINUX] leaving run loop on SIG") + sigabbrev_np(signal)),
                  std::string::npos)
            << log.text();
    }
    // Still caught once the loop has ended, so a second signal during shutdown is harmless.
    ASSERT_EQ(raise(SIGTERM), 0);
    StopAfter stop{SIGTERM, 1000};
    qen::test::LogCapture log;
    EXPECT_EQ(qen::internal::runFrameLoop(&countAndStop, &stop), 0);
    EXPECT_EQ(stop.steps, 0);

    for (size_t i = 0; i < std::size(Signals); ++i)
        sigaction(Signals[i], &previous[i], nullptr);
}

// Before the run loop a wait for input ends with the input, or with a stop signal caught before
// it or during it (whichever thread takes the signal), which the loop then ends on.
TEST(LinuxRunLoopTest, AWaitForInputEndsWithTheInputOrAStopSignal) {
    constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous[std::size(Signals)];
    for (size_t i = 0; i < std::size(Signals); ++i)
        ASSERT_EQ(sigaction(Signals[i], nullptr, &previous[i]), 0);
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const auto loopEndsAtOnce = [] {
        StopAfter stop{SIGTERM, 1000};
        qen::test::LogCapture log;
        EXPECT_EQ(qen::internal::runFrameLoop(&countAndStop, &stop), 0);
        EXPECT_EQ(stop.steps, 0);
    };

    ASSERT_EQ(write(input[1], "x", 1), 1);
    EXPECT_TRUE(qen::waitForInputUnlessStopped(input[0]));
    char byte;
    ASSERT_EQ(read(input[0], &byte, 1), 1);

    qen::catchStopSignals();
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_FALSE(qen::waitForInputUnlessStopped(input[0]));
    loopEndsAtOnce();
    for (int signal : Signals) {
        SCOPED_TRACE(strsignal(signal));
        // To the process: the waiting thread or the signalling one takes it.
        std::thread signaller([signal] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            kill(getpid(), signal);
        });
        EXPECT_FALSE(qen::waitForInputUnlessStopped(input[0]));
        signaller.join();
        loopEndsAtOnce();
    }
    // The end of the input is for the read to see.
    close(input[1]);
    EXPECT_TRUE(qen::waitForInputUnlessStopped(input[0]));
    close(input[0]);
    for (size_t i = 0; i < std::size(Signals); ++i)
        sigaction(Signals[i], &previous[i], nullptr);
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

// An unattended run with the System: exactly the steps asked for, the hook right before the last,
// and the last a full frame even where the idle rule would make it an idle one.
class LinuxFrameLimitTest : public qen::test::SystemTest {
protected:
    struct Record {
        int ticks = 0;
        int ticksBeforeHook = -1;
        std::vector<int> flags;
    };
    static void beforeLast(void* context) {
        Record& record = *static_cast<Record*>(context);
        record.ticksBeforeHook = record.ticks;
        // Nothing changed for seconds and a full frame was just drawn: the next step would be idle.
        qen::System& system = *qen::internal::g_system;
        const uint32_t now = system.getTime();
        system.lastFullFrameTime = now;
        system.changeStamp = now - 5000;
    }
};

TEST_F(LinuxFrameLimitTest, RunsTheStepsAskedForAndDrawsTheLastInFull) {
    for (int frames : {1, 4}) {
        SCOPED_TRACE(frames);
        Record record;
        auto tick = [&record] {
            ++record.ticks;
            record.flags.push_back(qen::internal::g_system->frameFlags);
        };
        system().signalApplicationTick.connect(tick);
        qen::LinuxFrameLimit limit;
        limit.frames = frames;
        limit.beforeLastFrame = &beforeLast;
        limit.context = &record;
        qen::test::LogCapture log;
        EXPECT_EQ(qen::runLinuxLoop(limit), 0);
        system().signalApplicationTick.clear();
        EXPECT_EQ(record.ticks, frames);
        EXPECT_EQ(record.ticksBeforeHook, frames - 1);
        ASSERT_FALSE(record.flags.empty());
        EXPECT_EQ(record.flags.back() & 1, 0) << "the last step is no idle frame";
        EXPECT_NE(log.text().find("[LINUX] leaving run loop on frame limit"), std::string::npos)
            << log.text();
    }
}

// The resting hook: told once when the frames turn idle, not again while they stay so, and again
// after a change once they are idle anew.
std::vector<int> g_ticksAtRest;
int g_ticks = 0;

void noteRest() {
    g_ticksAtRest.push_back(g_ticks);
    if (g_ticksAtRest.size() == 2)
        qen::stopLinuxLoop();
}

TEST_F(LinuxFrameLimitTest, TellsTheRestingHookOnceEachTimeTheFramesTurnIdle) {
    g_ticksAtRest.clear();
    g_ticks = 0;
    qen::System& system = *qen::internal::g_system;
    system.signalApplicationTick.connect([&system] {
        // A change on screen in the third step.
        if (++g_ticks == 3)
            system.changeStamp = system.frameTime.load();
    });
    // Nothing changed for seconds and a full frame was just drawn: the first step is idle.
    const uint32_t now = system.getTime();
    system.lastFullFrameTime = now;
    system.changeStamp = now - 5000;
    qen::setLinuxRestingHook(&noteRest);
    qen::test::LogCapture log;
    EXPECT_EQ(qen::runLinuxLoop(), 0);
    qen::setLinuxRestingHook(nullptr);
    system.signalApplicationTick.clear();
    ASSERT_EQ(g_ticksAtRest.size(), 2u);
    EXPECT_EQ(g_ticksAtRest[0], 1);
    // A second of full frames after the change before the next rest.
    EXPECT_GT(g_ticksAtRest[1], 4);
}

// A stop before the last step ends the run there, and the hook never runs.
TEST_F(LinuxFrameLimitTest, AStopBeforeTheLimitEndsTheRunWithoutTheLastFrame) {
    Record record;
    system().signalApplicationTick.connect([&record] {
        if (++record.ticks == 2)
            qen::stopLinuxLoop();
    });
    qen::LinuxFrameLimit limit;
    limit.frames = 100;
    limit.beforeLastFrame = &beforeLast;
    limit.context = &record;
    qen::test::LogCapture log;
    EXPECT_EQ(qen::runLinuxLoop(limit), 0);
    system().signalApplicationTick.clear();
    EXPECT_EQ(record.ticks, 2);
    EXPECT_EQ(record.ticksBeforeHook, -1);
    EXPECT_NE(log.text().find("[LINUX] leaving run loop on request"), std::string::npos) << log.text();
}

TEST(LinuxRunLoopTest, RefusesToRunWithoutASystem) {
    qen::test::LogCapture log;
    EXPECT_EQ(qen::runLinuxLoop(), -1);
    EXPECT_NE(log.text().find("[ERROR] [LINUX] run loop started without a System"), std::string::npos)
        << log.text();
    EXPECT_EQ(log.text().find("entering Linux run loop"), std::string::npos) << log.text();
}

} // namespace
