// qen::Timeline: the look-ups of a set-up timeline, the empty and one-frame ones, extreme times
// and frame numbers, totals beyond int that saturate, set-ups that repeat, shrink or empty the
// timeline, and the look-ups against plain division for many set-ups.
#include "core/media/qenTimeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using qen::Timeline;

struct Frames {
    int count;
    int duration;
};

std::string describe(const Frames& setUp) {
    return std::to_string(setUp.count) + " frames of " + std::to_string(setUp.duration) + " ms";
}

Timeline make(const Frames& setUp) {
    Timeline timeline;
    if (setUp.count != -2) // -2: never set up
        timeline.initializeWithConstantTimeFrames(setUp.count, setUp.duration);
    return timeline;
}

TEST(TimelineTest, AnswersFramesForTimesAndTimesForFrames) {
    struct Case {
        Frames setUp;
        bool askTime; // frameFromTime(value), else timeFromFrame(value)
        int value;
        int expected;
    };
    const Frames five{5, 40};
    const Frames never{-2, 0};
    const Frames zero{0, 40};
    const Frames one{1, 40};
    const Frames huge{3, INT_MAX};
    const Frames long_{100000, 100000};
    const Frames backwards{3, INT_MIN};
    const Case cases[] = {
        // Five frames of 40 ms: starts 0, 40, 80, 120, 160, total 200.
        {five, true, 39, 0},
        {five, true, 40, 1},
        {five, true, 1000, 4},
        {five, true, -5, 0},
        {five, true, 0, 0},
        {five, true, 80, 2},
        {five, true, 159, 3},
        {five, true, 160, 4},
        {five, true, INT_MAX, 4},
        {five, true, INT_MIN, 0},
        {five, false, -1, 0},
        {five, false, 0, 0},
        {five, false, 3, 120},
        {five, false, 4, 160},
        {five, false, 5, 200},
        {five, false, 9, 200},
        {five, false, INT_MAX, 200},
        {five, false, INT_MIN, 0},
        // Never set up, and set up with no frames: -1 for every time, 0 for every frame.
        {never, true, 0, -1},
        {never, true, INT_MIN, -1},
        {never, true, INT_MAX, -1},
        {never, false, 0, 0},
        {never, false, 1, 0},
        {never, false, INT_MAX, 0},
        {zero, true, 0, -1},
        {zero, true, 100, -1},
        {zero, false, 0, 0},
        {zero, false, 7, 0},
        // One frame: frame 0 at every time.
        {one, true, INT_MIN, 0},
        {one, true, 0, 0},
        {one, true, 40, 0},
        {one, true, INT_MAX, 0},
        {one, false, 1, 40},
        // Starts and totals beyond int saturate: 0, INT_MAX, INT_MAX, total INT_MAX.
        {huge, true, INT_MAX - 1, 0},
        {huge, true, INT_MAX, 1},
        {huge, false, 1, INT_MAX},
        {huge, false, 2, INT_MAX},
        {huge, false, 3, INT_MAX},
        // 21474 × 100000 still fits in int, 21475 × 100000 does not.
        {long_, true, 2147400000, 21474},
        {long_, true, 2147399999, 21473},
        {long_, true, INT_MAX, 21475},
        {long_, false, 21474, 2147400000},
        {long_, false, 21475, INT_MAX},
        {long_, false, 100000, INT_MAX},
        // A negative duration runs backwards to INT_MIN and stays defined.
        {backwards, false, 1, INT_MIN},
        {backwards, false, 3, INT_MIN},
        {backwards, true, 0, 2},
        {backwards, true, INT_MIN, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.setUp) + (c.askTime ? ": frame at time " : ": time of frame ") +
                     std::to_string(c.value));
        const Timeline timeline = make(c.setUp);
        EXPECT_EQ(c.askTime ? timeline.frameFromTime(c.value) : timeline.timeFromFrame(c.value), c.expected);
    }
}

TEST(TimelineTest, LookUpsAgreeWithDivisionForPositiveDurations) {
    const Frames setUps[] = {{1, 1}, {2, 1}, {5, 40}, {7, 33}, {30, 17}, {64, 1000}, {3, 0x40000000 / 3}};
    for (const Frames& setUp : setUps) {
        SCOPED_TRACE(describe(setUp));
        const Timeline timeline = make(setUp);
        const int64_t total = int64_t(setUp.count) * setUp.duration;
        const int64_t step = std::max<int64_t>(1, total / 500);
        for (int64_t time = -2 * int64_t(setUp.duration) - 1; time <= total + 2 * setUp.duration;
             time += step) {
            // floor(time / duration), kept within the frames.
            int64_t frame =
                time >= 0 ? time / setUp.duration : -((-time + setUp.duration - 1) / setUp.duration);
            frame = std::clamp<int64_t>(frame, 0, setUp.count - 1);
            ASSERT_EQ(timeline.frameFromTime(int(time)), frame) << "time " << time;
        }
        for (int frame = -3; frame <= setUp.count + 3; ++frame) {
            const int64_t start = int64_t(std::clamp(frame, 0, setUp.count)) * setUp.duration;
            ASSERT_EQ(timeline.timeFromFrame(frame), start) << "frame " << frame;
        }
        EXPECT_EQ(timeline.getTotalTime(), total);
        EXPECT_EQ(timeline.getFrameCount(), setUp.count);
    }
}

TEST(TimelineTest, SetUpsRepeatRebuildShrinkAndEmpty) {
    Timeline timeline;
    timeline.initializeWithConstantTimeFrames(5, 40);
    EXPECT_EQ(timeline.getFrameStartTimes(), (std::vector<int32_t>{0, 40, 80, 120, 160}));
    EXPECT_EQ(timeline.getTotalTime(), 200);

    // The same set-up again leaves the array as it was, storage included.
    const int32_t* storage = timeline.getFrameStartTimes().data();
    timeline.initializeWithConstantTimeFrames(5, 40);
    EXPECT_EQ(timeline.getFrameStartTimes().data(), storage);
    EXPECT_EQ(timeline.getFrameStartTimes(), (std::vector<int32_t>{0, 40, 80, 120, 160}));

    // Another duration rebuilds it.
    timeline.initializeWithConstantTimeFrames(5, 50);
    EXPECT_EQ(timeline.getFrameStartTimes(), (std::vector<int32_t>{0, 50, 100, 150, 200}));
    EXPECT_EQ(timeline.getTotalTime(), 250);
    EXPECT_EQ(timeline.frameFromTime(120), 2);

    // Ten frames, then three: three entries remain and the last frame is 2.
    timeline.initializeWithConstantTimeFrames(10, 20);
    EXPECT_EQ(timeline.getFrameStartTimes().size(), 10u);
    timeline.initializeWithConstantTimeFrames(3, 20);
    EXPECT_EQ(timeline.getFrameStartTimes(), (std::vector<int32_t>{0, 20, 40}));
    EXPECT_EQ(timeline.getFrameCount(), 3);
    EXPECT_EQ(timeline.frameFromTime(1000), 2);
    EXPECT_EQ(timeline.timeFromFrame(5), 60);

    // Counts of 0, below 0 and beyond the limit leave a valid empty timeline, and the set-up
    // before them is made again afterwards, not taken as a repeat.
    for (int count : {0, -1, INT_MIN, Timeline::MaxFrames + 1, INT_MAX}) {
        SCOPED_TRACE(count);
        timeline.initializeWithConstantTimeFrames(3, 20);
        timeline.initializeWithConstantTimeFrames(count, 20);
        EXPECT_TRUE(timeline.getFrameStartTimes().empty());
        EXPECT_EQ(timeline.getFrameCount(), 0);
        EXPECT_EQ(timeline.getTotalTime(), 0);
        EXPECT_EQ(timeline.frameFromTime(0), -1);
        EXPECT_EQ(timeline.timeFromFrame(1), 0);
        timeline.initializeWithConstantTimeFrames(3, 20);
        EXPECT_EQ(timeline.getFrameStartTimes(), (std::vector<int32_t>{0, 20, 40}));
        EXPECT_EQ(timeline.frameFromTime(25), 1);
    }
    timeline.initializeWithConstantTimeFrames(Timeline::MaxFrames, 1);
    EXPECT_EQ(timeline.frameFromTime(INT_MAX), Timeline::MaxFrames - 1);
}

} // namespace
