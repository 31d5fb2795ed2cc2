// qen::RectActor at the call level, on the recording renderer: visibility by alpha, fills,
// outlines and gradients, the scale modes and placements of a picture, the eight orientations and
// the interface's, three- and nine-part panels and their masks, the texture size asked of the
// sprite and its sampling flags, shadows, prefetching with its fade-in, and bad numbers that
// must never reach the renderer.
#include "core/rendering/qenRectActor.h"

#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenSprite.h"
#include "core/system/qenSystem.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenRecordingRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using qen::Float2;
using qen::Float4;
using qen::IVec2;
using qen::Rect;
using qen::RectActor;
using qen::SmartPointer;
using qen::Sprite;
using qen::test::RecordedDraw;
using qen::test::RecordingRenderer;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

// Compares with the small tolerance of EXPECT_FLOAT_EQ, because placements come from divisions and
// products. `what` names the table row or the part in a failure message.
void expectRect(const Rect& actual, const Rect& expected, const char* what = "") {
    EXPECT_FLOAT_EQ(actual.leftTop.x, expected.leftTop.x) << what;
    EXPECT_FLOAT_EQ(actual.leftTop.y, expected.leftTop.y) << what;
    EXPECT_FLOAT_EQ(actual.rightBottom.x, expected.rightBottom.x) << what;
    EXPECT_FLOAT_EQ(actual.rightBottom.y, expected.rightBottom.y) << what;
}

bool finite(const Rect& r) {
    return std::isfinite(r.leftTop.x) && std::isfinite(r.leftTop.y) && std::isfinite(r.rightBottom.x) &&
           std::isfinite(r.rightBottom.y);
}

// An RGBA sprite of that size, gray inside, with four distinct corner texels.
SmartPointer<Sprite> cornerSprite(int width, int height) {
    // Four bytes per texel, row by row from the top. The first fill also sets alpha to 128, so the
    // loop below makes the whole picture opaque before the corners are written.
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 4, 128);
    auto set = [&](int x, int y, unsigned char r, unsigned char g, unsigned char b) {
        unsigned char* p = pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[(size_t(y) * size_t(width) + size_t(x)) * 4 + 3] = 255;
    set(0, 0, 255, 0, 0);
    set(width - 1, 0, 0, 255, 0);
    set(0, height - 1, 0, 0, 255);
    set(width - 1, height - 1, 255, 255, 0);
    return Sprite::createFromExternal(width, height, 204, pixels.data());
}

// The fixture runs on a clock the tests set themselves, which makes prefetching and fading
// repeatable.
class RectActorTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        // The time starts at 1000; the prefetch tests go on from there in steps of 16.
        beginStep(1000);
        sprite = cornerSprite(64, 32);
        actor = new RectActor();
    }

    // Returns a copy of the recorded draws, so a result stays valid after later renders. Clearing
    // first makes the count belong to this render alone.
    std::vector<RecordedDraw> render() {
        renderer->draws.clear();
        actor->onRender(renderer.get());
        EXPECT_EQ(renderer->getColor(), Float4(1, 1, 1, 1)) << "the tint is left as it was";
        return std::vector<RecordedDraw>(renderer->draws.begin(), renderer->draws.end());
    }

    // The actor showing the test sprite in `bounds`.
    void showSprite(const Rect& bounds) {
        actor->m_sprite = sprite;
        actor->m_bounds = bounds;
    }

    SmartPointer<RecordingRenderer> renderer{new RecordingRenderer()};
    SmartPointer<Sprite> sprite;
    SmartPointer<RectActor> actor;
};

// The limit is one step of an 8-bit alpha, 1/255, and includes the step itself.
TEST_F(RectActorTest, DrawsNothingBelowOneStepOfAlpha) {
    struct Case {
        float alpha;
        size_t draws;
    };
    for (const Case& c : {Case{1.0f / 512.0f, 0}, Case{1.0f / 255.0f, 1}, Case{1.0f, 1}}) {
        actor->m_bounds = rect(0, 0, 10, 10);
        actor->m_color = Float4(1, 1, 1, c.alpha);
        EXPECT_EQ(render().size(), c.draws) << c.alpha;
    }
    // The tint multiplies: 0.5 × 1/255 is below the step.
    actor->m_color = Float4(1, 1, 1, 1.0f / 255.0f);
    // Renders by hand, because render() expects a white tint afterwards and would fail while this
    // color is pushed. The resulting alpha is 1/510.
    renderer->pushColor(Float4(1, 1, 1, 0.5f));
    renderer->draws.clear();
    actor->onRender(renderer.get());
    renderer->popColor();
    EXPECT_TRUE(renderer->draws.empty());
}

// The same actor gains one setting after another, so each part also shows which setting takes
// precedence over those made before.
TEST_F(RectActorTest, FillsOutlinesAndGradientsWithoutAPicture) {
    actor->m_bounds = rect(10, 10, 50, 30);
    actor->m_color = Float4(0.5f, 1, 1, 1);
    std::vector<RecordedDraw> draws = render();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].kind, RecordedDraw::Rect);
    expectRect(draws[0].rect, rect(10, 10, 50, 30));
    EXPECT_EQ(draws[0].tint, Float4(0.5f, 1, 1, 1));

    // A gradient is one draw of its own kind with four corner colors. Only corners 0 and 3 are
    // set; corner 1 shows that the default is white.
    actor->m_gradient = true;
    actor->m_cornerColors[0] = qen::ColorPreset::Red;
    actor->m_cornerColors[3] = qen::ColorPreset::Blue;
    draws = render();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].kind, RecordedDraw::RectCorners);
    EXPECT_EQ(draws[0].corners[0], qen::ColorPreset::Red);
    EXPECT_EQ(draws[0].corners[1], qen::ColorPreset::White);
    EXPECT_EQ(draws[0].corners[3], qen::ColorPreset::Blue);

    // The outline wins over the gradient; its corners are covered twice.
    actor->m_outline = true;
    // With a width of 2 the top strip runs from y = 10 to 12 and the bottom one from 28 to 30. The
    // side strips span the full height, which is where the overlap at the corners comes from.
    actor->m_outlineWidth = 2;
    draws = render();
    ASSERT_EQ(draws.size(), 4u);
    expectRect(draws[0].rect, rect(10, 10, 50, 12), "top");
    expectRect(draws[1].rect, rect(10, 28, 50, 30), "bottom");
    expectRect(draws[2].rect, rect(10, 10, 12, 30), "left");
    expectRect(draws[3].rect, rect(48, 10, 50, 30), "right");

    // An empty or reversed rectangle draws nothing.
    actor->m_bounds = rect(10, 10, 10, 30);
    EXPECT_TRUE(render().empty());
    actor->m_bounds = rect(10, 30, 50, 10);
    EXPECT_TRUE(render().empty());
}

TEST_F(RectActorTest, ShadowComesFirstMovedByThePixelScaleInShadowTimesTint) {
    // The shift equals the scale: with 3, the left top (10, 10) moves to (13, 13) and the size
    // stays the same.
    system().getTheme()->m_pixelScale = 3;
    actor->m_bounds = rect(10, 10, 50, 30);
    actor->m_color = Float4(1, 0.5f, 1, 0.5f);
    actor->m_shadow = true;
    std::vector<RecordedDraw> draws = render();
    ASSERT_EQ(draws.size(), 2u);
    expectRect(draws[0].rect, rect(13, 13, 53, 33));
    EXPECT_EQ(draws[0].tint, actor->m_color * qen::ColorPreset::Shadow);
    expectRect(draws[1].rect, rect(10, 10, 50, 30));
    EXPECT_EQ(draws[1].tint, actor->m_color);
    // The shadow is drawn with moved bounds. Left unrestored, they would push the actor further
    // with each frame.
    expectRect(actor->m_bounds, rect(10, 10, 50, 30), "bounds restored");
}

TEST_F(RectActorTest, FitsThePictureCentred) {
    // The bounds are 200 by 32 and the picture 64 by 32, so the smaller ratio, 32 / 32 = 1,
    // decides. The free width of 200 - 64 = 136 is halved: the left edge lies at 10 + 68 = 78.
    showSprite(rect(10, 20, 210, 52));
    actor->m_scaleMode = RectActor::ScaleFit;
    std::vector<RecordedDraw> draws = render();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].kind, RecordedDraw::Texture);
    expectRect(draws[0].rect, rect(78, 20, 142, 52));
    expectRect(draws[0].source, rect(0, 0, 1, 1));
    EXPECT_EQ(draws[0].orientation, 0);
    EXPECT_EQ(draws[0].texture->m_width, 64);
    EXPECT_EQ(draws[0].texture->m_height, 32);
}

// The scale mode and the target give a size, m_scale multiplies it, and the alignment shares out
// the space left in the bounds.
TEST_F(RectActorTest, SizesByScaleModeAndPlacesByAlignmentAndAnchor) {
    // The columns follow the order of the calculation: bounds, the size settings, the horizontal
    // and vertical placement, the anchors, then the rectangle expected on the renderer.
    struct Case {
        const char* name;
        Rect bounds;
        int scaleMode;
        Float2 target;
        float scale;
        int horizontal, vertical;
        float horizontalAnchor, verticalAnchor;
        Rect expected;
    };
    // Fill takes the larger ratio: in 100 by 100 it is 100 / 32, giving 200 by 100, and half the
    // extra width hangs out at x = -50. A fixed width of 128 gives a height of 64 from the
    // picture's proportions and ignores the 7. With an anchor the left edge is free space times
    // factor: 150 × 0.2 = 30 for 2, and 150 × 0.8 = 120 for -2. Snapping then rounds the edges,
    // 22.5 to 23. Unknown placements act like -1.
    const Case cases[] = {
        {"fill wider", rect(0, 0, 100, 100), 2, {}, 1, 0, 0, 0, 0, rect(-50, 0, 150, 100)},
        {"fill taller", rect(0, 0, 300, 100), 2, {}, 1, 0, 0, 0, 0, rect(0, -25, 300, 125)},
        {"fixed width", rect(0, 0, 200, 100), 3, {128, 7}, 1, 0, 0, 0, 0, rect(36, 18, 164, 82)},
        {"fixed height", rect(0, 0, 200, 100), 4, {7, 16}, 1, 0, 0, 0, 0, rect(84, 42, 116, 58)},
        {"fixed size", rect(0, 0, 200, 100), 5, {50, 10}, 1, 0, 0, 0, 0, rect(75, 45, 125, 55)},
        {"other mode stretches", rect(0, 0, 200, 100), 9, {50, 10}, 1, 0, 0, 0, 0, rect(0, 0, 200, 100)},
        {"scaled, snapped half away",
         rect(0, 0, 200, 100),
         5,
         {50, 10},
         0.5f,
         0,
         0,
         0,
         0,
         rect(88, 48, 113, 53)},
        {"-2 takes 1 - anchor",
         rect(0, 0, 200, 100),
         5,
         {50, 10},
         1,
         -2,
         -2,
         0.2f,
         0.25f,
         rect(120, 68, 170, 78)},
        {"-1 left and top", rect(0, 0, 200, 100), 5, {50, 10}, 1, -1, -1, 0.2f, 0.25f, rect(0, 0, 50, 10)},
        {"1 right and bottom",
         rect(0, 0, 200, 100),
         5,
         {50, 10},
         1,
         1,
         1,
         0.2f,
         0.25f,
         rect(150, 90, 200, 100)},
        {"2 takes the anchor", rect(0, 0, 200, 100), 5, {50, 10}, 1, 2, 2, 0.2f, 0.25f, rect(30, 23, 80, 33)},
        {"other placement", rect(0, 0, 200, 100), 5, {50, 10}, 1, 7, -3, 0.2f, 0.25f, rect(0, 0, 50, 10)},
    };
    for (const Case& c : cases) {
        // A new actor for each row, so that settings of the row before do not carry over.
        actor = new RectActor();
        showSprite(c.bounds);
        actor->m_scaleMode = c.scaleMode;
        actor->m_targetSize = c.target;
        actor->m_scale = c.scale;
        actor->m_horizontalAlign = c.horizontal;
        actor->m_verticalAlign = c.vertical;
        actor->m_horizontalAnchor = c.horizontalAnchor;
        actor->m_verticalAnchor = c.verticalAnchor;
        std::vector<RecordedDraw> draws = render();
        ASSERT_EQ(draws.size(), 1u) << c.name;
        expectRect(draws[0].rect, c.expected, c.name);
    }
}

TEST_F(RectActorTest, CutsThreePartsOfANinePartPanelInAWideRectangle) {
    // The rectangle is as tall as the picture, so no rows are cut and the sources run over the
    // full height. The caps are the outer quarters, 0.25 × 64 = 16 pixels wide, and only the
    // middle half is stretched, from 32 to 168 pixels.
    showSprite(rect(0, 0, 200, 32));
    actor->m_borderMode = RectActor::BorderNine;
    std::vector<RecordedDraw> draws = render();
    ASSERT_EQ(draws.size(), 3u);
    expectRect(draws[0].rect, rect(0, 0, 16, 32), "left cap");
    expectRect(draws[0].source, rect(0, 0, 0.25f, 1));
    expectRect(draws[1].rect, rect(184, 0, 200, 32), "right cap");
    expectRect(draws[1].source, rect(0.75f, 0, 1, 1));
    expectRect(draws[2].rect, rect(16, 0, 184, 32), "middle");
    expectRect(draws[2].source, rect(0.25f, 0, 0.75f, 1));
    for (const RecordedDraw& draw : draws) {
        EXPECT_EQ(draw.orientation, 0);
        // Parts get the same flag value that the sampling test below expects for pictures not
        // shown whole at their own size, even though the texture itself has that size.
        EXPECT_EQ(draw.textureFlags, 2);
        // Drawn at its own size: the caps are one texel per pixel.
        EXPECT_EQ(draw.texture->m_width, 64);
        EXPECT_EQ(draw.texture->m_height, 32);
    }

    // In a square it is the whole picture.
    actor->m_bounds = rect(0, 0, 32, 32);
    draws = render();
    ASSERT_EQ(draws.size(), 1u);
    expectRect(draws[0].rect, rect(0, 0, 32, 32));
}

TEST_F(RectActorTest, NinePartsAndTheirMasks) {
    // The target of 64 by 64 sets the thickness of the border: a quarter of it, 16 pixels, on each
    // side, while the parts together fill the bounds of 200 by 100.
    showSprite(rect(0, 0, 200, 100));
    actor->m_borderMode = RectActor::BorderNine;
    actor->m_scaleMode = RectActor::ScaleFixedSize;
    actor->m_targetSize = Float2(64, 64);
    struct Part {
        Rect where, source;
    };
    std::vector<RecordedDraw> draws = render();
    // The order is part of the check: the top row, the bottom row, then the band between them, and
    // in each of them left, right, middle.
    const std::vector<Part> all = {
        {rect(0, 0, 16, 16), rect(0, 0, 0.25f, 0.25f)},
        {rect(184, 0, 200, 16), rect(0.75f, 0, 1, 0.25f)},
        {rect(16, 0, 184, 16), rect(0.25f, 0, 0.75f, 0.25f)},
        {rect(0, 84, 16, 100), rect(0, 0.75f, 0.25f, 1)},
        {rect(184, 84, 200, 100), rect(0.75f, 0.75f, 1, 1)},
        {rect(16, 84, 184, 100), rect(0.25f, 0.75f, 0.75f, 1)},
        {rect(0, 16, 16, 84), rect(0, 0.25f, 0.25f, 0.75f)},
        {rect(184, 16, 200, 84), rect(0.75f, 0.25f, 1, 0.75f)},
        {rect(16, 16, 184, 84), rect(0.25f, 0.25f, 0.75f, 0.75f)},
    };
    // Stops here if the count is wrong, as the loop below would otherwise read past the end of the
    // draws.
    ASSERT_EQ(draws.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        expectRect(draws[i].rect, all[i].where, "part");
        expectRect(draws[i].source, all[i].source, "source");
    }

    // Without the top row the sides reach the top.
    actor->m_borderMask = RectActor::MaskTop;
    draws = render();
    // The sides and the centre now start at y = 0 instead of 16, but their sources still start at
    // 0.25. The band is stretched further and the top texels of the picture are not shown.
    const std::vector<Part> noTop = {
        {rect(0, 84, 16, 100), rect(0, 0.75f, 0.25f, 1)},
        {rect(184, 84, 200, 100), rect(0.75f, 0.75f, 1, 1)},
        {rect(16, 84, 184, 100), rect(0.25f, 0.75f, 0.75f, 1)},
        {rect(0, 0, 16, 84), rect(0, 0.25f, 0.25f, 0.75f)},
        {rect(184, 0, 200, 84), rect(0.75f, 0.25f, 1, 0.75f)},
        {rect(16, 0, 184, 84), rect(0.25f, 0.25f, 0.75f, 0.75f)},
    };
    ASSERT_EQ(draws.size(), noTop.size());
    for (size_t i = 0; i < noTop.size(); ++i) {
        expectRect(draws[i].rect, noTop[i].where, "part without top");
        expectRect(draws[i].source, noTop[i].source, "source without top");
    }

    // Without the left side the rows' middles reach the left edge; 16 leaves nothing out.
    actor->m_borderMask = RectActor::MaskLeft | RectActor::MaskTop | RectActor::MaskBottom;
    draws = render();
    ASSERT_EQ(draws.size(), 2u);
    expectRect(draws[0].rect, rect(184, 0, 200, 100));
    expectRect(draws[1].rect, rect(0, 0, 184, 100));
    actor->m_borderMask = 16;
    EXPECT_EQ(render().size(), 9u);
}

// Both caps are drawn before the middle, which is why the middle is the draw with index 2.
TEST_F(RectActorTest, ThreePartsSideBySideAndStacked) {
    showSprite(rect(0, 0, 200, 32));
    actor->m_borderMode = RectActor::BorderHorizontal;
    std::vector<RecordedDraw> draws = render();
    ASSERT_EQ(draws.size(), 3u);
    expectRect(draws[2].rect, rect(16, 0, 184, 32));

    // The cap is a quarter of the target height, 20 / 4 = 5. With the bottom cap masked, the
    // middle runs from y = 5 down to 300 but still shows only the source from 0.25 to 0.75.
    actor->m_bounds = rect(0, 0, 40, 300);
    actor->m_borderMode = RectActor::BorderVertical;
    actor->m_scaleMode = RectActor::ScaleFixedSize;
    actor->m_targetSize = Float2(40, 20);
    actor->m_borderMask = RectActor::MaskBottom;
    draws = render();
    ASSERT_EQ(draws.size(), 2u);
    expectRect(draws[0].rect, rect(0, 0, 40, 5));
    expectRect(draws[0].source, rect(0, 0, 1, 0.25f));
    expectRect(draws[1].rect, rect(0, 5, 40, 300));
    expectRect(draws[1].source, rect(0, 0.25f, 1, 0.75f));

    // A border mode outside the table draws nothing.
    actor->m_borderMode = 4;
    EXPECT_TRUE(render().empty());
}

// Alignment is meant in the picture's own axes and turns with it: for orientation 1 the picture's
// left side lies at the top of the bounds and its top side at the right.
TEST_F(RectActorTest, TurnedPicturesKeepTheirAlignmentOnTheirOwnSides) {
    struct Case {
        int orientation;
        int horizontal, vertical;
        Rect expected;
    };
    // The picture's own width is 64: turned a quarter it stands 32 wide and 64 tall.
    const Case cases[] = {
        {0, -1, 0, rect(0, 84, 64, 116)},
        {1, -1, 0, rect(84, 0, 116, 64)},
        {3, -1, 0, rect(84, 136, 116, 200)},
        // Only the turns that flip the picture (2, 3, 6, 7) swap the sides of the placements.
        {2, -1, 0, rect(136, 84, 200, 116)},
        {4, -1, 0, rect(0, 84, 64, 116)},
        {6, -1, 0, rect(136, 84, 200, 116)},
        {1, 0, -1, rect(168, 68, 200, 132)},
        {5, 0, -1, rect(168, 68, 200, 132)},
        {7, 0, -1, rect(0, 68, 32, 132)},
        {7, -1, 0, rect(84, 136, 116, 200)},
    };
    for (const Case& c : cases) {
        actor = new RectActor();
        showSprite(rect(0, 0, 200, 200));
        actor->m_scaleMode = RectActor::ScaleFixedSize;
        actor->m_targetSize = Float2(64, 32);
        actor->m_orientation = c.orientation;
        actor->m_horizontalAlign = c.horizontal;
        actor->m_verticalAlign = c.vertical;
        std::vector<RecordedDraw> draws = render();
        ASSERT_EQ(draws.size(), 1u) << c.orientation;
        expectRect(draws[0].rect, c.expected, "placement");
        EXPECT_EQ(draws[0].orientation, c.orientation);
        // The texture is asked for in the picture's own axes.
        EXPECT_EQ(draws[0].texture->m_width, 64) << c.orientation;
        // The same 64 by 32 is expected for the quarter turns, although the rectangle on the
        // screen is then 32 by 64; sizes taken from that rectangle would be swapped.
        EXPECT_EQ(draws[0].texture->m_height, 32) << c.orientation;
    }
}

TEST_F(RectActorTest, FollowsTheInterfaceOrientationWhenAsked) {
    struct Case {
        int interfaceRotation;
        int drawn;
    };
    // Only the rotations 1 and 3 are taken over. 2 and the values outside the range from 0 to 3
    // draw the picture upright.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 0}, Case{3, 3}, Case{4, 0}, Case{-1, 0}}) {
        system().interfaceRotation = c.interfaceRotation;
        showSprite(rect(0, 0, 100, 100));
        // The actor's own orientation is set to something different from each expected result,
        // which proves that it is ignored in this mode.
        actor->m_orientation = 6;
        actor->m_orientationSource = RectActor::OrientationFromInterface;
        std::vector<RecordedDraw> draws = render();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].orientation, c.drawn) << c.interfaceRotation;
    }
}

// The flag is 1 when the whole picture is drawn at its own size with its edges on whole pixels,
// and 2 in the other rows.
TEST_F(RectActorTest, SamplesPixelExactOnlyAtItsOwnSizeOnWholePixels) {
    struct Case {
        const char* name;
        Rect bounds;
        bool snap;
        Rect source;
        int flags;
    };
    // Snapping moves both edges alike, 10.5 to 11 and 74.5 to 75, so the width stays 64 and the
    // third row is exact again. The last row has one texel per pixel too, but shows only a part of
    // the picture, and that is enough for 2.
    const Case cases[] = {
        {"own size, whole pixels", rect(10, 20, 74, 52), true, rect(0, 0, 1, 1), 1},
        {"half a pixel off, unsnapped", rect(10.5f, 20, 74.5f, 52), false, rect(0, 0, 1, 1), 2},
        {"half a pixel off, snapped", rect(10.5f, 20, 74.5f, 52), true, rect(0, 0, 1, 1), 1},
        {"larger than the sprite", rect(0, 0, 128, 64), true, rect(0, 0, 1, 1), 2},
        {"part of the picture", rect(0, 0, 32, 16), true, rect(0, 0, 0.5f, 0.5f), 2},
    };
    for (const Case& c : cases) {
        actor = new RectActor();
        showSprite(c.bounds);
        actor->m_scaleMode = RectActor::ScaleFixedSize;
        // The target equals the bounds, so the size under test reaches the renderer without being
        // fitted or stretched.
        actor->m_targetSize = Float2(c.bounds.width(), c.bounds.height());
        actor->m_pixelSnap = c.snap;
        actor->m_source = c.source;
        std::vector<RecordedDraw> draws = render();
        ASSERT_EQ(draws.size(), 1u) << c.name;
        EXPECT_EQ(draws[0].textureFlags, c.flags) << c.name;
    }
}

// The size asked for is that of the whole picture at the drawn scale, even when only a part of it
// is shown.
TEST_F(RectActorTest, AsksForATextureOfTheDrawnSizeWithinFourAndTheSpritesSize) {
    struct Case {
        const char* name;
        Rect bounds;
        Rect source;
        int borderMode;
        IVec2<int> size;
    };
    // The drawn size is divided by the share of the source: 16 / 0.5 = 32, and 6.25 / 0.5 = 12.5,
    // rounded to 13. Each side is then kept between 4 and the sprite's own. Parts differ: they
    // take the target size with its fraction cut off, 20.7 to 20, and do not divide by the source.
    const Case cases[] = {
        {"smaller", rect(0, 0, 32, 16), rect(0, 0, 1, 1), 0, {32, 16}},
        {"larger clamps to the sprite", rect(0, 0, 200, 100), rect(0, 0, 1, 1), 0, {64, 32}},
        {"tiny clamps to four", rect(0, 0, 2, 1), rect(0, 0, 1, 1), 0, {4, 4}},
        {"a quarter of the picture shown", rect(0, 0, 16, 8), rect(0.5f, 0.5f, 1, 1), 0, {32, 16}},
        {"rounded half away", rect(0, 0, 6.25f, 5), rect(0, 0, 0.5f, 0.5f), 0, {13, 10}},
        {"parts ask for the drawn size", rect(0, 0, 40, 20), rect(0, 0, 0.5f, 0.5f), 3, {20, 20}},
    };
    for (const Case& c : cases) {
        actor = new RectActor();
        // A new sprite for each row, because a sprite keeps the textures made for it and
        // hasTexture could otherwise find one from an earlier row.
        sprite = cornerSprite(64, 32);
        showSprite(c.bounds);
        actor->m_source = c.source;
        // Without snapping, a width like 6.25 reaches the size calculation as it is instead of
        // being rounded first.
        actor->m_pixelSnap = false;
        actor->m_borderMode = c.borderMode;
        if (c.borderMode == 3) {
            actor->m_scaleMode = RectActor::ScaleFixedSize;
            actor->m_targetSize = Float2(20.7f, 20.2f);
        }
        std::vector<RecordedDraw> draws = render();
        ASSERT_FALSE(draws.empty()) << c.name;
        EXPECT_EQ(draws[0].texture->m_width, c.size.x) << c.name;
        EXPECT_EQ(draws[0].texture->m_height, c.size.y) << c.name;
        EXPECT_TRUE(sprite->hasTexture(c.size)) << c.name;
    }
}

// A texture without data counts as no picture, so the actor falls back to filling its bounds.
TEST_F(RectActorTest, DrawsATextureGivenDirectlyWhileItIsValid) {
    SmartPointer<qen::Texture> texture(renderer->createTextureInternal());
    actor->m_texture = texture;
    actor->m_bounds = rect(0, 0, 100, 100);
    actor->m_scaleMode = RectActor::ScaleFit;
    // Not uploaded yet: the plain fill.
    std::vector<RecordedDraw> draws = render();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].kind, RecordedDraw::Rect);

    qen::Image image;
    // The picture is now 50 by 25. Fitting it into 100 by 100 takes the ratio 2, giving 100 by 50,
    // centred with 25 above and below.
    image.initialize(204, {50, 25});
    texture->uploadData(image);
    draws = render();
    ASSERT_EQ(draws.size(), 1u);
    // The very texture that was handed over has to be drawn, with no sprite involved.
    EXPECT_EQ(draws[0].texture, texture.get());
    expectRect(draws[0].rect, rect(0, 25, 100, 75));
}

// The picture cannot be loaded and so has no size to calculate with. The fixed modes have a target
// size and must still draw nothing, nor fall back to a plain fill.
TEST_F(RectActorTest, APictureWithoutSizeDrawsNothing) {
    actor->m_sprite = Sprite::createFromResource("no-such-picture.png");
    actor->m_bounds = rect(0, 0, 100, 100);
    for (int mode : {0, 1, 2, 3, 4, 5}) {
        actor->m_scaleMode = mode;
        actor->m_targetSize = Float2(10, 10);
        EXPECT_TRUE(render().empty()) << mode;
    }
    EXPECT_TRUE(renderer->textures.empty());
}

// A row passes whether the actor draws nothing or draws something finite; what matters is that no
// bad number gets through.
TEST_F(RectActorTest, NumbersThatAreNotFiniteNeverReachTheRenderer) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas capture nothing: NaN and Inf are
        // constants of the namespace.
        void (*spoil)(RectActor&);
    };
    // Some rows set a mode as well, so that the bad number is really used: anchors count only for
    // the alignments 2 and -2, target sizes only in the fixed scale modes. The outline row takes
    // the sprite away because outlines belong to actors without a picture.
    const Case cases[] = {
        {"NaN bounds", [](RectActor& a) { a.m_bounds.leftTop.x = NaN; }},
        {"infinite left", [](RectActor& a) { a.m_bounds.leftTop.x = -Inf; }},
        {"infinite bottom", [](RectActor& a) { a.m_bounds.rightBottom.y = Inf; }},
        {"NaN anchor", [](RectActor& a) { a.m_horizontalAlign = 2, a.m_horizontalAnchor = NaN; }},
        {"infinite anchor", [](RectActor& a) { a.m_verticalAlign = -2, a.m_verticalAnchor = Inf; }},
        {"NaN scale", [](RectActor& a) { a.m_scale = NaN; }},
        {"infinite scale", [](RectActor& a) { a.m_scale = Inf; }},
        {"NaN target", [](RectActor& a) { a.m_scaleMode = 5, a.m_targetSize = Float2(NaN, 10); }},
        {"infinite target", [](RectActor& a) { a.m_scaleMode = 3, a.m_targetSize = Float2(Inf, 10); }},
        {"NaN target, parts",
         [](RectActor& a) { a.m_scaleMode = 5, a.m_borderMode = 3, a.m_targetSize = Float2(NaN, NaN); }},
        {"NaN source", [](RectActor& a) { a.m_source.rightBottom.x = NaN; }},
        {"empty source",
         [](RectActor& a) {
             a.m_source = Rect{Float2(0.5f, 0.5f), Float2(0.5f, 0.5f)};
         }},
        {"NaN outline",
         [](RectActor& a) { a.m_sprite = nullptr, a.m_outline = true, a.m_outlineWidth = NaN; }},
    };
    for (const Case& c : cases) {
        // A new actor, so that the bad number of one row cannot affect the next.
        actor = new RectActor();
        showSprite(rect(0, 0, 100, 50));
        actor->m_pixelSnap = false;
        c.spoil(*actor);
        for (const RecordedDraw& draw : render()) {
            EXPECT_TRUE(finite(draw.rect)) << c.name;
            EXPECT_TRUE(finite(draw.source)) << c.name;
        }
        // Texture sizes are whole numbers, so a bad value could not be seen in them as NaN. The
        // lower limit of 4 shows that they were still calculated properly.
        for (qen::test::RecordingTexture* texture : renderer->textures) {
            EXPECT_GE(texture->m_width, 4) << c.name;
            EXPECT_GE(texture->m_height, 4) << c.name;
        }
    }
}

// Prefetching: the System's step makes the textures, one per step, and they fade in.
TEST_F(RectActorTest, PrefetchedPicturesAppearAfterTheStepAndFadeIn) {
    // Drawing only asks for the texture and the System's step makes it. Two renders before the
    // step must lead to a single texture.
    showSprite(rect(0, 0, 64, 32));
    actor->m_prefetch = true;
    actor->m_color = Float4(1, 1, 1, 0.8f);
    EXPECT_TRUE(render().empty());
    EXPECT_TRUE(renderer->textures.empty()) << "nothing is created while drawing";
    EXPECT_TRUE(render().empty());

    // One step 16 later. processEvents carries out the request that the renders left behind.
    setClock(1016);
    system().processEvents(0);
    ASSERT_EQ(renderer->textures.size(), 1u);
    // The fade is measured from the texture's own time stamp, so the ages below are added to it.
    const uint32_t made = renderer->textures[0]->m_timeStamp;

    struct Case {
        uint32_t age;
        float alpha;
    };
    // The alpha grows with the square of age / 300: at 150 it is 0.5² = 0.25 and at 240 it is 0.8²
    // = 0.64, each times the actor's 0.8. At age 0 the draw is still recorded, with alpha 0, so
    // the fade does not go through the test for invisible tints.
    for (const Case& c : {Case{0, 0.0f}, Case{150, 0.8f * 0.25f}, Case{240, 0.8f * 0.64f}, Case{300, 0.8f},
                          Case{5000, 0.8f}}) {
        // Reset before each render, so that a value other than 0 afterwards can only come from
        // this render.
        system().changeStamp = 0;
        readClock(made + c.age);
        std::vector<RecordedDraw> draws = render();
        ASSERT_EQ(draws.size(), 1u) << c.age;
        EXPECT_NEAR(draws[0].tint.w, c.alpha, 1e-6f) << c.age;
        // While it fades the main loop must keep producing full frames.
        EXPECT_EQ(system().changeStamp, c.age < 300 ? made + c.age : 0u) << c.age;
    }
    // Drawing again at the same size uses the texture already there.
    EXPECT_EQ(renderer->textures.size(), 1u);
}

// Spreading the work over the steps keeps a long list from making its textures all in one frame.
TEST_F(RectActorTest, PrefetchMakesOneTexturePerStepForAList) {
    std::vector<SmartPointer<RectActor>> list;
    for (int i = 0; i < 20; ++i) {
        SmartPointer<RectActor> row(new RectActor());
        // Each row has a sprite of its own with its own width, 16 to 35, so no two rows can share
        // a texture.
        row->m_sprite = cornerSprite(16 + i, 16);
        row->m_bounds = rect(0, float(i * 20), float(16 + i), float(i * 20 + 16));
        row->m_prefetch = true;
        list.push_back(row);
    }
    uint64_t now = 1000;
    for (size_t step = 1; step <= 20; ++step) {
        renderer->draws.clear();
        for (auto& row : list)
            row->onRender(renderer.get());
        // All rows are rendered in every pass, but only those whose texture was made in an earlier
        // step draw something: none before step 1, nineteen before step 20.
        EXPECT_EQ(renderer->draws.size(), step - 1) << "drawn before step " << step;
        now += 16;
        setClock(now);
        system().processEvents(0);
        EXPECT_EQ(renderer->textures.size(), step);
    }
}

TEST_F(RectActorTest, PrefetchOfAPictureThatCannotLoadDrawsNothing) {
    // A resource that cannot load: the step tries once; afterwards nothing is drawn or asked.
    actor->m_sprite = Sprite::createFromResource("no-such-picture.png");
    actor->m_bounds = rect(0, 0, 32, 32);
    actor->m_prefetch = true;
    EXPECT_TRUE(render().empty());
    // Drawing must not load the file itself, so the sprite still knows nothing about its picture
    // before the step.
    EXPECT_FALSE(actor->m_sprite->hasMetaData());
    setClock(1016);
    system().processEvents(0);
    // The failure is remembered in the sprite. The render after it asks for nothing more, and no
    // texture is ever made.
    EXPECT_TRUE(actor->m_sprite->hasLoadFailed());
    EXPECT_TRUE(render().empty());
    EXPECT_TRUE(renderer->textures.empty());
}

// The panels and icons of the base resource package, as the widgets ask the System for them.
class InterfaceSpritesTest : public qen::test::SystemTest {
protected:
    // The packages are added after the base class has set up, because the resource locator belongs
    // to the System.
    void SetUp() override {
        SystemTest::SetUp();
        system().resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
    }
};

// Goes through the same getSprite call for each name, so a missing, resized or blank picture is
// reported under its file name.
TEST_F(InterfaceSpritesTest, EveryPanelAndIconLoadsWithItsSizeAndInk) {
    struct Case {
        const char* name;
        IVec2<int> size;
    };
    const Case cases[] = {
        {"border-bright-dark-tab-left.png", {32, 32}},
        {"border-bright-dark-tab.png", {32, 32}},
        {"border-bright.png", {32, 32}},
        {"border-dark.png", {32, 32}},
        {"border-white-empty.png", {32, 32}},
        {"border-white-filled.png", {32, 32}},
        {"icon-arrow-left.png", {64, 64}},
        {"icon-arrow-next.png", {64, 64}},
        {"icon-clear.png", {64, 64}},
        {"icon-close.png", {64, 64}},
        {"icon-drop-down.png", {64, 64}},
        {"icon-list.png", {64, 64}},
        {"icon-magnifyglass.png", {64, 64}},
        {"icon-marker-filled.png", {64, 64}},
        {"icon-marker-notfilled.png", {64, 64}},
        {"icon-scrollbar-horizontal.png", {64, 64}},
        {"icon-scrollbar-vertical.png", {64, 64}},
        {"icon-shutter.png", {64, 64}},
        {"icon-star-empty.png", {64, 64}},
        {"icon-star-filled.png", {64, 64}},
    };
    for (const Case& c : cases) {
        Sprite* sprite = system().getSprite(c.name);
        // ASSERT here and on the data below, since both pointers are dereferenced right
        // afterwards.
        ASSERT_NE(sprite, nullptr) << c.name;
        EXPECT_EQ(sprite->getSize(), c.size) << c.name;
        const unsigned char* data = sprite->getData();
        ASSERT_NE(data, nullptr) << c.name;
        // Not blank: a picture of one value throughout has no shape.
        const size_t bytes = size_t(c.size.x) * size_t(c.size.y);
        // Compares the first width × height bytes, 1024 for a panel and 4096 for an icon, with the
        // first one; a single different byte is enough to pass.
        EXPECT_FALSE(std::all_of(data, data + bytes, [&](unsigned char b) { return b == data[0]; }))
            << c.name;
    }
}

} // namespace
