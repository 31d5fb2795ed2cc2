// qen::Renderer: the clip stack and the viewport it hands the back end, the tint stack, and
// the colour presets.
#include "core/rendering/qenRenderer.h"

#include "core/rendering/qenColorPreset.h"
#include "support/qenRecordingRenderer.h"

#include <gtest/gtest.h>

namespace {

using qen::Float4;
using qen::IVec4;
using qen::test::RecordingRenderer;

// Clips that miss each other must collapse to exactly this rectangle. Plain max/min of {10, 10,
// 100, 100} and {200, 200, 300, 300} would give the inverted {200, 200, 100, 100}.
const IVec4<int> NoArea(0, 0, 0, 0);

TEST(RendererTest, StartClipsToTheWholeTarget) {
    RecordingRenderer renderer;
    renderer.targetSize = {320, 200};
    renderer.start();
    EXPECT_EQ(renderer.starts, 1);
    // z and w are the exclusive right and bottom edges, not a size; they equal the target size
    // here only because the origin is 0, 0.
    EXPECT_EQ(renderer.lastViewport(), IVec4<int>(0, 0, 320, 200));
    EXPECT_FALSE(renderer.isClipEmpty());
}

TEST(RendererTest, PushedClipIsIntersectedWithTheCurrentOne) {
    struct Row {
        IVec4<int> outer, inner, expected;
        bool empty;
    };
    // The expected area takes the larger of the near edges and the smaller of the far ones. In the
    // first row x runs from max(10, 50) = 50 to min(100, 200) = 100, and y from max(10, 0) = 10 to
    // min(100, 60) = 60.
    const Row rows[] = {
        {{10, 10, 100, 100}, {50, 0, 200, 60}, {50, 10, 100, 60}, false},
        {{10, 10, 100, 100}, {20, 30, 40, 50}, {20, 30, 40, 50}, false},
        {{10, 10, 100, 100}, {200, 200, 300, 300}, NoArea, true}, // outside
        {{10, 10, 100, 100}, {100, 10, 150, 100}, NoArea, true},  // touching edge: x1 is exclusive
        {{10, 10, 100, 100}, {30, 30, 30, 90}, NoArea, true},     // zero width
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.inner.x << "," << row.inner.y << "," << row.inner.z << "," << row.inner.w);
        RecordingRenderer renderer;
        renderer.start();
        renderer.pushClip(row.outer);
        renderer.pushClip(row.inner);
        EXPECT_EQ(renderer.lastViewport(), row.expected);
        EXPECT_EQ(renderer.isClipEmpty(), row.empty);
        // Popping has to hand the outer clip back to the back end and also clear the empty state
        // that the last three rows set.
        renderer.popClip();
        EXPECT_EQ(renderer.lastViewport(), row.outer);
        EXPECT_FALSE(renderer.isClipEmpty());
    }
}

TEST(RendererTest, PopNeverRemovesTheWholeTargetEntry) {
    RecordingRenderer renderer;
    renderer.start();
    // Comparing the count, not just the last viewport, also rules out a redundant re-apply of the
    // same area.
    const size_t applied = renderer.viewports.size();
    renderer.popClip();
    renderer.popClip();
    EXPECT_EQ(renderer.viewports.size(), applied);
    renderer.pushClip({0, 0, 10, 10});
    EXPECT_EQ(renderer.lastViewport(), IVec4<int>(0, 0, 10, 10));
}

TEST(RendererTest, SecondStartDiscardsPushedClips) {
    RecordingRenderer renderer;
    renderer.start();
    renderer.pushClip({5, 5, 10, 10});
    renderer.pushClip({500, 500, 600, 600});
    // The two clips do not overlap, so the state is empty here; without this the check after the
    // restart would prove nothing.
    ASSERT_TRUE(renderer.isClipEmpty());
    renderer.start();
    EXPECT_FALSE(renderer.isClipEmpty());
    EXPECT_EQ(renderer.lastViewport(), IVec4<int>(0, 0, 640, 480));
    const size_t applied = renderer.viewports.size();
    renderer.popClip();
    EXPECT_EQ(renderer.viewports.size(), applied);
}

TEST(RendererTest, ResumeAfterPauseReappliesTheTopClip) {
    RecordingRenderer renderer;
    renderer.start();
    renderer.pushClip({1, 2, 30, 40});
    renderer.pause();
    EXPECT_EQ(renderer.stops, 1);
    // With the record emptied, the viewport read below can only come from resume(), not from the
    // earlier pushClip().
    renderer.viewports.clear();
    renderer.resume();
    EXPECT_EQ(renderer.starts, 2);
    EXPECT_EQ(renderer.lastViewport(), IVec4<int>(1, 2, 30, 40));
    renderer.popClip();
    EXPECT_EQ(renderer.lastViewport(), IVec4<int>(0, 0, 640, 480));
}

// Before start() there is no whole-target entry to intersect with, and resume() re-applies the
// pushed clip without adding one.
TEST(RendererTest, ClipPushedBeforeTheFirstStartStandsAlone) {
    RecordingRenderer renderer;
    renderer.pushClip({3, 4, 50, 60});
    EXPECT_EQ(renderer.lastViewport(), IVec4<int>(3, 4, 50, 60));
    renderer.resume();
    EXPECT_EQ(renderer.lastViewport(), IVec4<int>(3, 4, 50, 60));
}

TEST(RendererTest, TintsNestMultiplicatively) {
    RecordingRenderer renderer;
    EXPECT_EQ(renderer.getColor(), Float4(1, 1, 1, 1));
    renderer.pushColor({1, 0, 0, 1});
    // Channels multiply one by one: {1, 0, 0, 1} times {1, 1, 1, 0.5} gives {1, 0, 0, 0.5}.
    renderer.pushColor({1, 1, 1, 0.5f});
    EXPECT_EQ(renderer.getColor(), Float4(1, 0, 0, 0.5f));
    renderer.popColor();
    EXPECT_EQ(renderer.getColor(), Float4(1, 0, 0, 1));
    renderer.popColor();
    EXPECT_EQ(renderer.getColor(), Float4(1, 1, 1, 1));
}

TEST(RendererTest, WhiteTintSurvivesAnUnbalancedPop) {
    RecordingRenderer renderer;
    renderer.popColor();
    renderer.popColor();
    EXPECT_EQ(renderer.getColor(), Float4(1, 1, 1, 1));
    renderer.pushColor({0.5f, 0.5f, 0.5f, 1});
    EXPECT_EQ(renderer.getColor(), Float4(0.5f, 0.5f, 0.5f, 1));
}

TEST(ColorPresetTest, MediumPrimaryIsPrimaryDarkenedByATenth) {
    using namespace qen::ColorPreset;
    EXPECT_FLOAT_EQ(MediumPrimary.x, Primary.x * 0.9f);
    EXPECT_FLOAT_EQ(MediumPrimary.y, Primary.y * 0.9f);
    EXPECT_FLOAT_EQ(MediumPrimary.z, Primary.z * 0.9f);
    // Only the colour channels are scaled; alpha stays fully opaque.
    EXPECT_EQ(MediumPrimary.w, 1.0f);
    EXPECT_EQ(Shadow, Float4(0.1f, 0.1f, 0.1f, 0.8f));
}

} // namespace
