// qen::AnimColor: fades measured against a double-precision model of the decay, one step per
// main-loop step whatever the number of reads, the activity stamps of new targets and moving fades, the
// notification bits of a fade, and the clamped factor at the thresholds. The step time is set
// by the tests; nothing sleeps.
#include "core/gui/qenAnimColor.h"

#include "support/qenFrameClockFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using qen::AnimColor;
using qen::Float4;

// The share of the distance a fade covers in ms milliseconds: 85 % remain per 1/60 s.
double covered(double ms) {
    // Converts the time to sixtieths of a second and takes what is left after that many decays.
    // 100 ms is 6 of them, so 0.85^6 = 0.377 remains and 0.623 is covered.
    return 1.0 - std::pow(0.85, ms * 60.0 / 1000.0);
}

// Half a level on a 0 to 255 scale, about 0.00196: an alpha below it rounds to level 0. kOpaque
// mirrors it at the top, about 0.99804, from where an alpha rounds to 255.
constexpr double kVisible = 0.5 / 255.0;
constexpr double kOpaque = 254.5 / 255.0;

// Drives a colour by two clocks that must not be confused: beginStep() sets the step time that
// fades are measured by, readClock() moves the frame time that activity stamps are taken from.
class AnimColorTest : public qen::test::FrameClockTest {
protected:
    // A colour with animation enabled at step time `start`, holding `alpha` right now.
    void startAt(AnimColor& color, uint64_t start, float alpha) {
        // The step has to begin first because enabling takes the current step time as the start of
        // the fade. The alpha has to go in before enabling, or it would become a target to fade
        // to.
        beginStep(start);
        color.setWantAnimFactor(alpha); // still disabled: applies at once
        color.enableAnimation();
    }
    // The activity stamps: sets the frame time apart from the last stamp and says whether op
    // stamped it.
    bool stamps(const std::function<void()>& op) {
        // A new clock value for each call keeps an earlier stamp from passing for a new one. The
        // stamp is also zeroed before op runs, so it can equal the frame time only if op wrote it.
        readClock(++m_clock);
        const uint32_t frame = system().frameTime;
        system().changeStamp = 0;
        op();
        return system().changeStamp == frame;
    }

    // Counts up by one with each stamps() call, so that two calls in one test never share a clock
    // value.
    uint64_t m_clock = 10000;
};

TEST_F(AnimColorTest, NewColourIsWhiteOpaqueAndInert) {
    AnimColor color;
    EXPECT_EQ(color.getColor(), Float4(1, 1, 1, 1));
    EXPECT_FALSE(color.m_animationEnabled);
    EXPECT_STREQ(color.getDynamicClassName(), "AnimColor");
    // Animation was never enabled, so the current colour and the target both take the value in the
    // call itself.
    color.setColor({0.2f, 0.4f, 0.6f, 0});
    EXPECT_EQ(color.m_curColor, Float4(0.2f, 0.4f, 0.6f, 0));
    EXPECT_EQ(color.m_wantColor, Float4(0.2f, 0.4f, 0.6f, 0));
    EXPECT_FALSE(color.isVisible()); // no step needed
}

TEST_F(AnimColorTest, OneHundredMillisecondStepCoversSixFramesOfDecay) {
    AnimColor color;
    startAt(color, 1000, 0);
    color.setWantAnimFactor(1);
    beginStep(1100);
    // The two checks differ on purpose: the first goes through the helper, the second spells out
    // six frames and so checks the helper's conversion too.
    EXPECT_NEAR(color.getCurAnimFactor(), covered(100), 1e-6);
    EXPECT_NEAR(color.getCurAnimFactor(), 1 - std::pow(0.85, 6), 1e-6);
}

TEST_F(AnimColorTest, FadeIsIndependentOfTheFrameRate) {
    struct Row {
        const char* name;
        std::vector<uint64_t> steps; // milliseconds of each step
    };
    // The steps of every row add up to 300 ms (17 + 33 + 250, or 30 times 10), which is 18 frames:
    // 0.85^18 = 0.054 remains, whatever the split.
    const Row rows[] = {
        {"one step", {300}},
        {"three steps", {100, 100, 100}},
        {"uneven steps", {17, 33, 250}},
        {"many small steps", std::vector<uint64_t>(30, 10)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AnimColor color;
        startAt(color, 1000, 0);
        color.setColor({1, 0, 0.5f, 1});
        uint64_t now = 1000;
        for (uint64_t ms : row.steps) {
            now += ms;
            beginStep(now);
            // The read is what advances the fade. Without it each row would collapse into a single
            // 300 ms jump and the rows would no longer differ.
            color.getColor();
        }
        const Float4& c = color.getColor();
        EXPECT_NEAR(c.w, covered(300), 1e-5);
        // Blue has only half the distance to go, so it ends at 1 - 0.5 × 0.946 = 0.527, while
        // green goes all the way towards 0 and ends at 0.054.
        EXPECT_NEAR(c.z, 1 - 0.5 * covered(300), 1e-5); // from 1 towards 0.5
        EXPECT_NEAR(c.y, 1 - covered(300), 1e-5);
        // Start and target are both 1 here, so the decay must leave the channel exactly unchanged;
        // hence no tolerance.
        EXPECT_EQ(c.x, 1.0f);
    }
}

TEST_F(AnimColorTest, ReadsWithinOneStepAdvanceOnce) {
    AnimColor color;
    startAt(color, 1000, 0);
    color.setWantAnimFactor(1);
    beginStep(1050);
    const float first = color.getCurAnimFactor();
    // A fade that followed the frame time would now have covered 400 ms instead of 50 and the next
    // reads would differ from the first.
    readClock(1400); // the frame time moves within the step; the step time does not
    EXPECT_EQ(color.getCurAnimFactor(), first);
    EXPECT_EQ(color.getColor().w, first);
    // These readers may advance the fade too, so they are called in between to show that they
    // share the one advance per step.
    color.isVisible();
    color.getClampedAnimFactor();
    EXPECT_EQ(color.getCurAnimFactor(), first);
    EXPECT_NEAR(first, covered(50), 1e-6);
}

TEST_F(AnimColorTest, ColoursThatAreNotReadDoNotAdvance) {
    AnimColor color;
    startAt(color, 1000, 0);
    color.setWantAnimFactor(1);
    // Ten steps pass without a read. The elapsed time is taken from the last advance, not from the
    // last step, so nothing of the 100 ms is lost.
    for (uint64_t t = 1010; t <= 1100; t += 10)
        beginStep(t);                                          // nobody reads
    EXPECT_NEAR(color.getCurAnimFactor(), covered(100), 1e-6); // one jump over the whole pause
}

TEST_F(AnimColorTest, EnabledFadesCountFromTheStepOfEnabling) {
    AnimColor color;
    color.setWantAnimFactor(0);
    beginStep(5000);
    color.enableAnimation();
    // The fade must not count from the time before enabling: measured from 0, the step at 5100
    // would cover over five seconds and land practically on the target instead of at 0.623.
    EXPECT_EQ(color.m_lastTime, 5000u);
    color.setWantAnimFactor(1);
    beginStep(5100);
    EXPECT_NEAR(color.getCurAnimFactor(), covered(100), 1e-6);
}

TEST_F(AnimColorTest, NewTargetsStampTheActivityTimeEqualOnesDoNot) {
    struct Row {
        const char* name;
        float startAlpha;
        std::function<void(AnimColor&)> op;
        // Whether repeating the same call, with the target already equal, stamps again. Only
        // setWantAnimFactor does; the other setters compare first.
        bool secondStamps;
    };
    const Row rows[] = {
        {"setColor", 1,
         [](AnimColor& c) {
             c.setColor({0.5f, 0.5f, 0.5f, 1});
         },
         false},
        {"setOpaque(false)", 1, [](AnimColor& c) { c.setOpaque(false); }, false},
        {"setOpaque(true)", 0, [](AnimColor& c) { c.setOpaque(true); }, false},
        {"setWantAnimFactor", 1, [](AnimColor& c) { c.setWantAnimFactor(0.3f); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AnimColor color;
        // The starting alpha must differ from what the row sets, otherwise the first call would
        // have nothing to change. That is why setOpaque(true) starts from 0 and the others from 1.
        startAt(color, 1000, row.startAlpha);
        EXPECT_TRUE(stamps([&] { row.op(color); }));
        // A new target also takes the fade out of its settled state, so that the following steps
        // move it.
        EXPECT_FALSE(color.m_settled);
        EXPECT_EQ(stamps([&] { row.op(color); }), row.secondStamps);
    }
}

// A fade whose target was set long ago (a screen faded in while the program was still starting)
// keeps the frames full while it moves: each step that moves it stamps, the one that settles it
// too, and then nothing does.
TEST_F(AnimColorTest, AFadeInMotionStampsEveryStepUntilItSettles) {
    AnimColor color;
    startAt(color, 1000, 0);
    color.setWantAnimFactor(1);
    // The first step comes over 4000 ms after the start and covers nearly the whole distance, but
    // it does not settle the fade. Settling needs a further step, which is why at least two moving
    // steps are expected below.
    uint64_t at = 5000;
    int moving = 0;
    // The limit of 200 only ends the loop if the fade never settles; the assertion after it then
    // reports that.
    for (; moving < 200 && !color.m_settled; ++moving) {
        beginStep(at += 16);
        EXPECT_TRUE(stamps([&] { color.getColor(); })) << "step " << moving;
    }
    ASSERT_TRUE(color.m_settled);
    EXPECT_GT(moving, 1);
    beginStep(at += 16);
    EXPECT_FALSE(stamps([&] { color.getColor(); }));
    EXPECT_EQ(color.getCurAnimFactor(), 1.0f);
}

TEST_F(AnimColorTest, OpaqueTargetAlreadyReachedStampsNothing) {
    AnimColor color;
    beginStep(1000);
    color.enableAnimation();
    EXPECT_FALSE(stamps([&] { color.setOpaque(true); })); // white opaque from the start
    // Written straight into the target, past the setter. -0.0f compares equal to 0.0f although its
    // bits differ, so a bitwise comparison would stamp here by mistake.
    color.m_wantColor.w = -0.0f;
    EXPECT_FALSE(stamps([&] { color.setOpaque(false); })); // either sign of zero is hidden
    EXPECT_TRUE(stamps([&] { color.setOpaque(true); }));
}

TEST_F(AnimColorTest, DisabledAnimationAppliesAtOnceWithoutStamping) {
    struct Row {
        const char* name;
        std::function<void(AnimColor&)> op;
        // Expected in both the current colour and the target. The two alpha setters leave red,
        // green and blue at the initial white.
        Float4 expected;
    };
    const Row rows[] = {
        {"setColor",
         [](AnimColor& c) {
             c.setColor({0.1f, 0.2f, 0.3f, 0.4f});
         },
         {0.1f, 0.2f, 0.3f, 0.4f}},
        {"setOpaque(false)", [](AnimColor& c) { c.setOpaque(false); }, {1, 1, 1, 0}},
        {"setWantAnimFactor", [](AnimColor& c) { c.setWantAnimFactor(0.25f); }, {1, 1, 1, 0.25f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AnimColor color;
        beginStep(1000);
        EXPECT_FALSE(stamps([&] { row.op(color); }));
        EXPECT_EQ(color.m_curColor, row.expected);
        EXPECT_EQ(color.m_wantColor, row.expected);
    }
}

TEST_F(AnimColorTest, SkipAndDisableSnapToTheTarget) {
    for (bool disable : {false, true}) {
        SCOPED_TRACE(disable ? "disableAnimation" : "skipAnimation");
        AnimColor color;
        startAt(color, 1000, 1);
        // No step begins after this, so the current colour is still white when the snap comes.
        // Skipping and disabling must therefore reach the target without waiting for time to pass.
        color.setColor({0, 0, 0, 0});
        if (disable)
            color.disableAnimation();
        else
            color.skipAnimation();
        EXPECT_EQ(color.m_curColor, Float4(0, 0, 0, 0));
        EXPECT_EQ(color.m_animationEnabled, !disable);
        // A later step must find nothing left to move, with the animation still enabled after a
        // skip as well as after disabling.
        beginStep(1100);
        EXPECT_EQ(color.getColor(), Float4(0, 0, 0, 0));
    }
}

TEST_F(AnimColorTest, FadeInReportsVisibilityOnceAndFactorBitsUntilOpaque) {
    for (uint64_t stepMs : {16u, 33u, 100u}) {
        SCOPED_TRACE(stepMs);
        AnimColor color;
        startAt(color, 1000, 0);
        color.setOpaque(true);
        // Entry 0 is the state before the first step, so that each later entry i can be compared
        // with i - 1.
        std::vector<float> alphas{0};
        std::vector<int> masks{0};
        uint64_t now = 1000;
        int settledFor = 0;
        // Runs on until three settled states are recorded: the step that settles and two after it.
        // The last two masks are therefore the ones that must be empty.
        while (settledFor < 3 && masks.size() < 1000) {
            now += stepMs;
            beginStep(now);
            // The query itself advances the fade, so the alpha read next belongs to the same step
            // as the mask.
            masks.push_back(color.queryGadgetNotificationMask());
            alphas.push_back(color.getCurAnimFactor());
            settledFor = color.m_settled ? settledFor + 1 : 0;
        }
        ASSERT_EQ(alphas.back(), 1.0f);
        int visibilityBits = 0;
        int opaqueCrossings = 0;
        for (size_t i = 1; i < masks.size(); ++i) {
            SCOPED_TRACE(i);
            const bool wasVisible = alphas[i - 1] >= kVisible;
            const bool visible = alphas[i] >= kVisible;
            // Bit 4 reports only a change of visibility, while bit 16 repeats in each step that
            // ends partly transparent and comes once more when the opaque threshold is crossed. At
            // 100 ms the first step goes from 0 to 0.623, which sets both: 20.
            const bool partial = visible && alphas[i] < kOpaque;
            const bool crossedOpaque = (alphas[i - 1] >= kOpaque) != (alphas[i] >= kOpaque);
            EXPECT_EQ((masks[i] & 4) != 0, wasVisible != visible);
            EXPECT_EQ((masks[i] & 16) != 0, partial || crossedOpaque);
            // 20 is 4 + 16; no other bit may appear.
            EXPECT_EQ(masks[i] & ~20, 0);
            visibilityBits += (masks[i] & 4) != 0;
            opaqueCrossings += crossedOpaque;
        }
        EXPECT_EQ(visibilityBits, 1);
        EXPECT_EQ(opaqueCrossings, 1);
        // Nothing once settled.
        EXPECT_EQ(masks[masks.size() - 1], 0);
        EXPECT_EQ(masks[masks.size() - 2], 0);
    }
}

TEST_F(AnimColorTest, FadeInStepsOfOneHundredMillisecondsFollowTheModel) {
    // The model, in double precision: bits from the thresholds, snap below 1/1024.
    std::vector<int> expected;
    double alpha = 0;
    bool settled = false;
    while (!settled) {
        const double old = alpha;
        // The distance is tested before moving, so the snap takes a step of its own. After 8 steps
        // 0.0004 is left, which is below 1/1024, and the 9th step sets alpha to 1.
        if (1 - alpha < 1.0 / 1024) {
            alpha = 1;
            settled = true;
        } else {
            alpha += (1 - alpha) * covered(100);
        }
        int mask = 0;
        // Worked through, step 1 gives 20, steps 2 to 6 give 16 while alpha climbs to 0.9971, and
        // step 7 gives 16 for crossing kOpaque at 0.9989. Steps 8 and 9 give 0, as both ends are
        // already opaque.
        if ((old >= kVisible) != (alpha >= kVisible))
            mask |= 4;
        if ((alpha >= kVisible && alpha < kOpaque) || (old >= kOpaque) != (alpha >= kOpaque))
            mask |= 16;
        expected.push_back(mask);
    }
    expected.push_back(0); // after settling
    ASSERT_EQ(expected.front(), 20);

    AnimColor color;
    startAt(color, 1000, 0);
    color.setOpaque(true);
    std::vector<int> masks;
    for (size_t i = 0; i < expected.size(); ++i) {
        // One step for each expected mask, 100 ms apart and the first 100 ms after the start, to
        // match the model's steps.
        beginStep(1100 + 100 * i);
        masks.push_back(color.queryGadgetNotificationMask());
    }
    EXPECT_EQ(masks, expected);
    EXPECT_TRUE(color.m_settled);
}

TEST_F(AnimColorTest, FullFadeSettlesAfterAboutFortyThreeFrames) {
    AnimColor color;
    startAt(color, 1000, 0);
    color.setOpaque(true);
    // Frames until 0.85^n < 1/1024, then one more step snaps.
    const int frames = int(std::ceil(std::log(1.0 / 1024) / std::log(0.85)));
    ASSERT_EQ(frames, 43);
    int steps = 0;
    uint64_t now = 1000;
    // 60 Hz as whole milliseconds: 17, 17, 16, ...
    for (; !color.m_settled && steps < 200; ++steps) {
        // Worked out from the step count rather than added up, so the fractions cut off do not
        // accumulate: the offsets are 16, 33, 50 ms and so on.
        now = 1000 + (uint64_t(steps) + 1) * 1000 / 60;
        beginStep(now);
        color.getColor();
    }
    EXPECT_GE(steps, frames);
    // One step of the margin is the snap, the other allows for the whole-millisecond step times.
    EXPECT_LE(steps, frames + 2);
}

TEST_F(AnimColorTest, ClampedFactorMapsVisibleToOpaqueOntoZeroToOne) {
    struct Row {
        float alpha;
        double expected;
    };
    // Between the thresholds the factor is linear: 0.9 gives (0.9 - 0.00196) / 0.99608 = 0.9016.
    // Alphas on or beyond a threshold, even -1 and 2, must give exactly 0 or 1, so those rows are
    // compared without tolerance.
    const Row rows[] = {
        {-1, 0},
        {0, 0},
        {0.001f, 0},
        {float(kVisible), 0},
        {0.5f, (0.5 - kVisible) / (kOpaque - kVisible)},
        {0.9f, (0.9 - kVisible) / (kOpaque - kVisible)},
        {float(kOpaque), 1},
        {0.999f, 1},
        {1, 1},
        {2, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.alpha);
        AnimColor color;
        color.setWantAnimFactor(row.alpha);
        if (row.expected == 0 || row.expected == 1)
            EXPECT_EQ(color.getClampedAnimFactor(), float(row.expected));
        else
            EXPECT_NEAR(color.getClampedAnimFactor(), row.expected, 1e-6);
    }
}

TEST_F(AnimColorTest, ThresholdPredicates) {
    struct Row {
        float alpha;
        bool visible, opaque;
    };
    // Both thresholds belong to the upper side. nextafter gives the closest float below each, so a
    // comparison with > instead of >= fails on the exact rows.
    const Row rows[] = {
        {0, false, false},
        {std::nextafter(float(kVisible), 0.0f), false, false},
        {float(kVisible), true, false},
        {std::nextafter(float(kOpaque), 0.0f), true, false},
        {float(kOpaque), true, true},
        {1, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.alpha);
        AnimColor color;
        // With animation disabled the target and the current value agree, so the predicates on
        // either must give the same answer.
        color.setWantAnimFactor(row.alpha);
        EXPECT_EQ(color.isVisible(), row.visible);
        EXPECT_EQ(color.isOpaque(), row.opaque);
        EXPECT_EQ(color.wantsHidden(), !row.visible);
        EXPECT_EQ(color.wantsOpaque(), row.opaque);
        EXPECT_EQ(color.getWantAnimFactor(), row.alpha);
    }
}

TEST_F(AnimColorTest, QueryClearsThePendingBits) {
    AnimColor color;
    startAt(color, 1000, 0);
    color.setOpaque(true);
    beginStep(1100);
    color.getColor(); // the step collects the bits
    EXPECT_EQ(color.queryGadgetNotificationMask(), 20);
    // Still the same step, so the fade adds no new bits; any left over would come from the first
    // query not clearing them.
    EXPECT_EQ(color.queryGadgetNotificationMask(), 0);
}

} // namespace
