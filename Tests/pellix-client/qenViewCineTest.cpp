// The view's per-frame tick and DICOM cine:
// - CineDuration, CineStep, CinePausedTime: the frame-duration rule, the loop and sweep steps and
//   the paused film's place on the timeline, as tables.
// - CinePlay: the 64-slice phantom played through the view's tick at injected frame times.
// - DownloadRestart: an incomplete item's download restarted every idle frame, never twice.
#include "core/system/qenSystemInternals.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenGadgetTimeline.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewFixture.h"
#include "pellix-client/qenViewSet.h"
#include "repo/qenDatumExtCube.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace qen;

// ------------------------------------------------------------------------------------------------
// The rules alone

TEST(CineDuration, SliceCountAndFrameTime) {
    // Inputs of a megabyte test the number reading at its extremes: the run of 7s is far beyond
    // any integer type and must end at the 3000 limit, while the blanks must be skipped up to the
    // 42.
    const std::string digits(1024 * 1024, '7');
    const std::string blanksThenNumber = std::string(1024 * 1024, ' ') + "42";
    struct Case {
        int slices;
        const char* frameTime;
        int duration;
    };
    // Without a frame time 8000 ms are shared among the slices, within 33 to 1000 each: 100 slices
    // give 80, 4 give 2000 cut to 1000, 1000 give 8 raised to 33. A frame time counts by its
    // leading whole number, within 1 to 3000: 33.3 gives 33, and text without a number gives 1. A
    // single slice lasts 1000 even with a frame time, and counts of zero or less give 1000 too.
    // The control character has its own literal because a hex escape would swallow the 40 after
    // it.
    const Case cases[] = {
        {100, nullptr, 80},
        {8, nullptr, 1000},
        {4, nullptr, 1000},
        {1000, nullptr, 33},
        {64, "", 125},
        {1, nullptr, 1000},
        {1, "40", 1000},
        {0, nullptr, 1000},
        {-5, nullptr, 1000},
        {64, "33.3", 33},
        {64, "0", 1},
        {64, "5000", 3000},
        {64, "  12", 12},
        {64, "\t\n12ms", 12},
        {64, "abc", 1},
        {64, "99999999999", 3000},
        {64, "-40", 1},
        {64, "+40", 40},
        {64,
         "\x01"
         "40",
         1},
        {64, digits.c_str(), 3000},
        {64, blanksThenNumber.c_str(), 42},
    };
    for (const Case& c : cases) {
        // A null frame time must not reach std::string, and the cut to 16 characters keeps the
        // megabyte inputs out of the failure message.
        SCOPED_TRACE(std::to_string(c.slices) + " slices, frame time " +
                     (c.frameTime ? std::string(c.frameTime).substr(0, 16) : "none"));
        EXPECT_EQ(View::cineFrameDuration(c.slices, c.frameTime), c.duration);
    }
    Timeline timeline;
    // The rule and the timeline together: 100 frames of 80 ms make a film of 8000 ms.
    timeline.initializeWithConstantTimeFrames(100, View::cineFrameDuration(100, nullptr));
    EXPECT_EQ(timeline.getTotalTime(), 8000);
}

TEST(CineStep, LoopAndSweep) {
    struct Case {
        const char* name;
        int mode;
        bool forward;
        int time;
        int delta;
        int duration;
        int expected;
        bool expectedForward;
    };
    // Mode 1 wraps: 950 + 100 = 1050 becomes 50. Mode 2 reflects at the ends and flips the
    // direction: 1050 becomes 950 going backward, and 30 - 50 = -20 becomes 20 going forward. A
    // sweep repeats every two durations, so a stall from 100 by 7250 reaches 7350, which is 1350
    // within 2000 and reflects to 650. With a delta of INT_MAX, time + delta no longer fits an
    // int; the loop must still give 646, from 999 + 647 = 1646.
    const Case cases[] = {
        {"loop wraps", 1, true, 950, 100, 1000, 50, true},
        {"loop within", 1, true, 100, 100, 1000, 200, true},
        {"loop lands on the start", 1, true, 900, 100, 1000, 0, true},
        {"sweep turns back at the end", 2, true, 950, 100, 1000, 950, false},
        {"sweep reaches the end exactly", 2, true, 900, 100, 1000, 1000, false},
        {"sweep backward", 2, false, 500, 100, 1000, 400, false},
        {"sweep turns forward at the start", 2, false, 30, 50, 1000, 20, true},
        {"other mode stands still", 0, true, 300, 100, 1000, 300, true},
        {"mode 3 stands still", 3, false, 300, 100, 1000, 300, false},
        {"clock went back", 1, true, 300, -100, 1000, 300, true},
        {"clock went back in sweep", 2, false, 300, std::numeric_limits<int>::min(), 1000, 300, false},
        {"loop stall of many films", 1, true, 100, 5 * 1000 + 250, 1000, 350, true},
        {"loop stall of INT_MAX", 1, true, 999, std::numeric_limits<int>::max(), 1000, 646, true},
        {"sweep stall of many films", 2, true, 100, 7 * 1000 + 250, 1000, 650, false},
        {"sweep stall of INT_MAX", 2, false, 10, std::numeric_limits<int>::max(), 8000, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // cineStep changes the direction through its reference argument, so each case works on a
        // copy.
        bool forward = c.forward;
        const int t = View::cineStep(c.mode, forward, c.time, c.delta, c.duration);
        // An expected time of -1 marks a case whose exact result is not pinned; it still has to
        // pass the range checks below.
        if (c.expected >= 0) {
            EXPECT_EQ(t, c.expected);
            EXPECT_EQ(forward, c.expectedForward);
        }
        EXPECT_GE(t, 0);
        EXPECT_LE(t, c.duration);
        // In a loop the duration is the same moment as 0, so it may not be returned; a sweep may
        // rest on it.
        if (c.mode == 1) {
            EXPECT_LT(t, c.duration);
        }
    }
}

TEST(CineStep, SweepMatchesManySmallSteps) {
    // One big step lands where the same time in small steps does.
    for (int total : {0, 1, 999, 1000, 1001, 1999, 2000, 2001, 5432, 17017}) {
        SCOPED_TRACE(total);
        // Each run needs a direction of its own, since both would otherwise flip the same flag.
        // For a total of 5432 both reach 5552, which is 1552 within the 2000 of a full sweep, so
        // 448 going backward.
        bool smallForward = true, bigForward = true;
        int small = 120;
        for (int i = 0; i < total; ++i)
            small = View::cineStep(2, smallForward, small, 1, 1000);
        const int big = View::cineStep(2, bigForward, 120, total, 1000);
        EXPECT_EQ(big, small);
        // Exactly on an end only the time is compared, not the direction. A total of 880 would
        // land there, at 120 + 880 = 1000.
        if (small != 0 && small != 1000) {
            EXPECT_EQ(bigForward, smallForward);
        }
    }
}

TEST(CinePausedTime, MiddleOfTheFrame) {
    Timeline timeline;
    timeline.initializeWithConstantTimeFrames(64, 125);
    // Frame 8 runs from 1000 to 1125, and the shift rounds the middle down to 1062.
    EXPECT_EQ(View::cinePausedTime(timeline, 8), (1000 + 1125) >> 1);
    EXPECT_EQ(View::cinePausedTime(timeline, 0), 62);
    // After the last frame comes the duration.
    EXPECT_EQ(View::cinePausedTime(timeline, 63), (7875 + 8000) >> 1);
    // An index past the film gives the duration itself. With this one, index + 1 would not fit an
    // int, so the next frame's start cannot be found by plain addition.
    EXPECT_EQ(View::cinePausedTime(timeline, std::numeric_limits<int>::max()), 8000);
    Timeline empty;
    EXPECT_EQ(View::cinePausedTime(empty, 0), 0);
}

// ------------------------------------------------------------------------------------------------
// Playing the phantom through the view

class CinePlay : public test::ViewTest {
protected:
    // The film of the playback tests; the others need only its 64 slices, on fewer voxels.
    static test::PhantomDatumOptions film() {
        test::PhantomDatumOptions options;
        options.size = {256, 256, 64};
        return options;
    }
    static test::PhantomDatumOptions smallFilm() {
        test::PhantomDatumOptions options;
        options.size = {32, 32, 64};
        return options;
    }
    // Shows datum transversally with its scene built, and runs one paused tick at `now`.
    void show(View* target, Datum* datum) {
        View::ViewParameters parameters = defaults();
        target->setDatum(datum, parameters);
        target->getRenderWindow()->setBounds(Rect{Float2(0, 0), Float2(256, 256)});
        // The bounds come first, then the layout that uses them, then the timer pass that builds
        // the scene; only after that does the tick have slices to work with.
        target->getRenderWindow()->validateLayout();
        target->getRenderWindow()->onTimer(1);
        tick(target);
    }
    void tick(View* target) {
        // The step sets the clock the tick reads, so film time follows `now` and not the real time
        // the test takes.
        beginStep(now);
        target->invokeApplicationTick();
    }
    // Plays for ms in frames of 20 ms.
    void play(View* target, int ms) {
        // The clock moves before each tick, so the ticks cover exactly ms when it is a multiple of
        // 20; any other value is rounded up, 30 playing 40.
        for (int t = 0; t < ms; t += 20) {
            now += 20;
            tick(target);
        }
    }
    int slice(View* target) { return target->getRenderWindow()->kovaGetCurrentSlicePosition(); }

    // Shared by show, tick and play, and only moved forward, so that successive calls continue one
    // another in time.
    uint64_t now = 2000;
};

TEST_F(CinePlay, LoopAndSweepFromTheStart) {
    Datum* datum = phantom(film());
    show(view, datum);
    ASSERT_EQ(view->getRenderWindow()->kovaGetNumberOfSlices(), 64);
    EXPECT_EQ(view->getCineTimeline().getTotalTime(), 8000);
    EXPECT_EQ(view->getCineTimeline().getFrameCount(), 64);

    view->getRenderWindow()->kovaSetCurrentSlicePosition(0);
    // The paused tick in show has put the time at the middle of a frame. Going back to 0 makes the
    // times below exact: 1000 ms at 125 a slice is slice 8.
    view->slotSetTime(0, 0, 0);
    view->setCineRunning(true);
    play(view, 1000);
    EXPECT_EQ(view->getCineTime(), 1000);
    EXPECT_EQ(slice(view), 8);
    EXPECT_TRUE(view->isCineShown());

    view->setCineRunning(false);
    tick(view);
    // This has to follow the paused tick, which would otherwise move the time from 0 to 62, the
    // middle of the first frame.
    view->slotSetTime(0, 0, 0);
    view->setCineMode(2);
    view->setCineRunning(true);
    play(view, 9000);
    // 8000 ms forward to the end and 1000 back give 7000, slice 56; the 500 ms after that lead to
    // 6500, slice 52.
    EXPECT_EQ(view->getCineTime(), 7000);
    EXPECT_EQ(slice(view), 56);
    EXPECT_FALSE(view->isCineSweepForward());
    // Moving backward: the next frames show lower slices.
    play(view, 500);
    EXPECT_EQ(slice(view), 52);
}

TEST_F(CinePlay, RunningStampsTheChangeTime) {
    show(view, phantom(smallFilm()));
    view->setCineRunning(true);
    // Cleared after the start, so a stamp equal to `now` can only come from the one tick that
    // follows.
    internal::g_system->changeStamp = 0;
    play(view, 20);
    EXPECT_EQ(internal::g_system->changeStamp, uint32_t(now));
}

TEST_F(CinePlay, StartAfterAPauseWithoutFramesDoesNotJump) {
    show(view, phantom(smallFilm()));
    view->slotSetTime(0, 0, 0);
    // A minute without a full frame (an idle interface), then play.
    now += 60000 + 500;
    // Only the clock is moved here, without a tick of the view. If the idle time counted, the film
    // would be at 60600 within 8000, which is 4600 and slice 36, not at 100.
    beginStep(now);
    view->setCineRunning(true);
    play(view, 100);
    EXPECT_EQ(view->getCineTime(), 100);
    EXPECT_EQ(slice(view), 0);
}

TEST_F(CinePlay, SingleSliceStaysOnItsSlice) {
    test::PhantomDatumOptions options;
    options.size = {32, 32, 1};
    show(view, phantom(options));
    ASSERT_EQ(view->getRenderWindow()->kovaGetNumberOfSlices(), 1);
    EXPECT_EQ(view->getCineTimeline().getTotalTime(), 1000);
    view->setCineRunning(true);
    // 3500 ms in all, so the film of 1000 ms wraps several times while its only slice stays in
    // place.
    for (int i = 0; i < 5; ++i) {
        play(view, 700);
        EXPECT_EQ(slice(view), 0);
    }
}

TEST_F(CinePlay, PausedActiveViewShowsTheMiddleOfItsFrame) {
    show(view, phantom(smallFilm()));
    // The paused tick moves the time and the timeline only for the active view, so the rest of the
    // test depends on this.
    ASSERT_EQ(shell->getActiveView(), view);
    view->getRenderWindow()->kovaSetCurrentSlicePosition(8);
    tick(view);
    EXPECT_EQ(view->getCineTime(), 1062);
    GadgetTimeline* timeline = shell->getTimeline();
    EXPECT_STREQ(timeline->getCurrentTimeText().c_str(), "00:01");
    EXPECT_STREQ(timeline->getDurationText().c_str(), "00:08");
    EXPECT_TRUE(timeline->getPlayButton()->isActive());
    EXPECT_FALSE(timeline->getPauseButton()->isActive());
    EXPECT_FLOAT_EQ(timeline->getSlider()->m_total, 8000);
    EXPECT_FLOAT_EQ(timeline->getSlider()->m_windowStart, 1062);

    // A view that is not the active one keeps its time.
    View* other = addView();
    show(other, phantom(smallFilm(), 2));
    other->getRenderWindow()->kovaSetCurrentSlicePosition(8);
    tick(other);
    EXPECT_EQ(other->getCineTime(), 0);
}

TEST_F(CinePlay, SetDatumStopsTheFilm) {
    show(view, phantom(smallFilm()));
    view->setCineRunning(true);
    play(view, 100);
    ASSERT_TRUE(view->isCineShown());
    test::PhantomDatumOptions withFrameTime = smallFilm();
    withFrameTime.frameTime = "40";
    show(view, phantom(withFrameTime, 2));
    EXPECT_FALSE(view->isCineRunning());
    // A datum with a frame time of its own shows the cine bar even while stopped. The last datum
    // has none, so there the bar goes with the stopped film.
    EXPECT_TRUE(view->isCineShown());
    EXPECT_EQ(view->getCineTimeline().getTotalTime(), 64 * 40);
    view->setCineRunning(true);
    show(view, phantom(smallFilm(), 3));
    EXPECT_FALSE(view->isCineRunning());
    EXPECT_FALSE(view->isCineShown());
}

TEST_F(CinePlay, SliderSetsTheActiveViewOnly) {
    show(view, phantom(smallFilm()));
    View* other = addView();
    show(other, phantom(smallFilm(), 2));
    other->getRenderWindow()->kovaSetCurrentSlicePosition(3);

    view->slotSetTime(0, 4100.7f, 0);
    // The fraction is dropped, and 4100 / 125 = 32.8 falls in slice 32. The time stays at 4100
    // rather than the frame's middle because no paused tick has run since.
    EXPECT_EQ(slice(view), 32);
    EXPECT_EQ(view->getCineTime(), 4100);
    EXPECT_FLOAT_EQ(shell->getTimeline()->getSlider()->m_windowStart, 4100);

    other->slotSetTime(0, 4100.7f, 0);
    EXPECT_EQ(slice(other), 3);
    EXPECT_EQ(other->getCineTime(), 0);

    // Not a time: ignored.
    for (float bad :
         {std::nanf(""), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        view->slotSetTime(0, bad, 0);
        EXPECT_EQ(view->getCineTime(), 4100);
        EXPECT_EQ(slice(view), 32);
    }
    // Past either end: the first or last slice.
    view->slotSetTime(0, 1e12f, 0);
    // 1e12 does not fit an int, so the time has to be limited while it is still a float.
    EXPECT_EQ(slice(view), 63);
    view->slotSetTime(0, -1e12f, 0);
    EXPECT_EQ(slice(view), 0);
}

TEST_F(CinePlay, ShellFrameTicksTheViews) {
    show(view, phantom(smallFilm()));
    view->slotSetTime(0, 0, 0);
    view->setCineRunning(true);
    // Whole main-loop steps: the shell's timer pass runs the view's tick.
    for (int i = 1; i <= 25; ++i)
        activeStep(now + uint64_t(i) * 20);
    // 25 steps of 20 ms are 500 ms, just enough for slice 4; a single lost step would leave slice
    // 3.
    EXPECT_EQ(slice(view), 4);
    EXPECT_TRUE(shell->getTimeline()->getPauseButton()->isActive());
    EXPECT_FALSE(shell->getTimeline()->getPlayButton()->isActive());
}

// ------------------------------------------------------------------------------------------------
// Download restart

TEST_F(CinePlay, DownloadRestart) {
    Datum* datum = phantom(smallFilm());
    show(view, datum);
    DatumExtCube* cube = datum->ext->cube.get();
    ASSERT_NE(cube, nullptr);
    int starts = 0;
    // The signal stands in for a real transfer: each start of a download is counted here.
    repository->signalDownloadChanged.connect([&] { ++starts; });
    const int total = cube->m_totalCubes;
    // One cube short makes the item incomplete, and a mask of 0 means that no download runs. Both
    // are needed for the tick to start one, which it marks by setting the mask to -1.
    cube->m_storedCubeCount = total - 1;
    datum->downloadMask = 0;

    tick(view);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(datum->downloadMask, -1);
    // A download runs: no second start, however many frames pass.
    for (int i = 0; i < 5; ++i)
        tick(view);
    EXPECT_EQ(starts, 1);
    // It stopped before the item was complete: the next frame starts it again.
    datum->downloadMask = 0;
    tick(view);
    EXPECT_EQ(starts, 2);
    // Complete: never again.
    cube->m_storedCubeCount = total;
    datum->downloadMask = 0;
    for (int i = 0; i < 5; ++i)
        tick(view);
    EXPECT_EQ(starts, 2);
    // The mask left at 0 shows that no start was even attempted, beyond the unchanged count.
    EXPECT_EQ(datum->downloadMask, 0);
}

} // namespace
