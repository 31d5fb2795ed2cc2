// The actors drawn by the OpenGL ES renderer against committed goldens, with probes computed
// from the actors' geometry: a fill's colour inside and the first pixel outside, a cap's width
// in a stretched panel, where a corner texel lands in each of the eight orientations, a shadow's
// offset, the bubble's box and pointer, the graph's axes.
#include "glue-opengl/qenRendererOpenGL.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenBubbleActor.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenGraphActor.h"
#include "core/rendering/qenPrimActor.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenSprite.h"
#include "support/qenGLTestFixture.h"
#include "support/qenTestTextFont.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using qen::Float2;
using qen::Float4;
using qen::Rect;
using qen::RectActor;
using qen::SmartPointer;
using qen::Sprite;
using qen::test::RGBA;
using qen::test::RGBAPicture;

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

const RGBA Red{255, 0, 0, 255};
const RGBA Green{0, 255, 0, 255};
const RGBA Blue{0, 0, 255, 255};
const RGBA Yellow{255, 255, 0, 255};
const RGBA Mid{128, 128, 128, 255};

// An opaque sprite, mid gray, with red, green, blue and yellow corner texels (left-top,
// right-top, left-bottom, right-bottom) and, when `caps`, a white column at each quarter line.
SmartPointer<Sprite> cornerSprite(int width, int height, bool caps = false) {
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 4);
    auto set = [&](int x, int y, const RGBA& c) {
        unsigned char* p = pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<unsigned char>(c[size_t(i)]);
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            set(x, y, caps && (x == width / 4 - 1 || x == width * 3 / 4) ? RGBA{255, 255, 255, 255} : Mid);
    set(0, 0, Red);
    set(width - 1, 0, Green);
    set(0, height - 1, Blue);
    set(width - 1, height - 1, Yellow);
    return Sprite::createFromExternal(width, height, 204, pixels.data());
}

// Where the texel at (u, v) of the source lands in a destination by orientation, normalised.
Float2 oriented(int orientation, float u, float v) {
    switch (orientation) {
    case 1:
        return Float2(1 - v, u);
    case 2:
        return Float2(1 - u, 1 - v);
    case 3:
        return Float2(v, 1 - u);
    case 4:
        return Float2(1 - u, v);
    case 5:
        return Float2(v, u);
    case 6:
        return Float2(u, 1 - v);
    case 7:
        return Float2(1 - v, 1 - u);
    default:
        return Float2(u, v);
    }
}

class ActorsOpenGLTest : public qen::test::GLTest {};

TEST_F(ActorsOpenGLTest, ScaleModesFillAndFitInsideTheirBounds) {
    setTarget(160, 96);
    beginFrame(Float4(0, 0, 0, 1));
    SmartPointer<Sprite> sprite = cornerSprite(32, 16);
    RectActor fill;
    fill.m_bounds = rect(4, 4, 36, 28);
    fill.m_color = Float4(0.2f, 0.4f, 0.8f, 1);
    fill.onRender(renderer.get());
    struct Place {
        int mode;
        Rect bounds;
    };
    for (const Place& p : {Place{0, rect(44, 4, 100, 44)}, Place{1, rect(104, 4, 156, 44)},
                           Place{2, rect(4, 48, 40, 92)}, Place{5, rect(44, 48, 100, 92)}}) {
        RectActor outline;
        outline.m_bounds = p.bounds;
        outline.m_outline = true;
        outline.m_color = Float4(0.3f, 0.3f, 0.3f, 1);
        outline.onRender(renderer.get());
        RectActor picture;
        picture.m_sprite = sprite;
        picture.m_bounds = p.bounds;
        picture.m_scaleMode = p.mode;
        picture.m_targetSize = Float2(32, 16);
        renderer->pushClip(qen::IVec4<int>(int(p.bounds.leftTop.x), int(p.bounds.leftTop.y),
                                           int(p.bounds.rightBottom.x), int(p.bounds.rightBottom.y)));
        picture.onRender(renderer.get());
        renderer->popClip();
    }
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("actor_scale_modes", picture));
    // The fill: its colour inside, the background at the first pixel outside.
    EXPECT_LE(qen::test::largestDifference(picture.pixel(20, 16), RGBA{51, 102, 204, 255}), 1);
    EXPECT_EQ(picture.pixel(36, 16), (RGBA{0, 0, 0, 255}));
    EXPECT_EQ(picture.pixel(20, 28), (RGBA{0, 0, 0, 255}));
    // Fixed size at its own size, centred: (44 + 12, 48 + 14) is its red corner, one texel per pixel.
    EXPECT_EQ(picture.pixel(56, 62), Red);
    EXPECT_EQ(picture.pixel(87, 77), Yellow);
    EXPECT_EQ(picture.pixel(55, 62), (RGBA{0, 0, 0, 255}));
    // Fit: 52 × 26 centred in 52 × 40, so its top is at 4 + 7.
    EXPECT_EQ(picture.pixel(130, 10), (RGBA{0, 0, 0, 255}));
    EXPECT_GT(picture.pixel(130, 12)[0], 100);
}

TEST_F(ActorsOpenGLTest, NinePartPanelsKeepTheirCapsAtOneTexelPerPixel) {
    setTarget(160, 96);
    beginFrame(Float4(0, 0, 0, 1));
    SmartPointer<Sprite> panel = cornerSprite(32, 32, true);
    RectActor wide;
    wide.m_sprite = panel;
    wide.m_bounds = rect(4, 4, 156, 36);
    wide.m_borderMode = RectActor::BorderNine;
    wide.onRender(renderer.get());
    RectActor nine;
    nine.m_sprite = panel;
    nine.m_bounds = rect(4, 44, 156, 92);
    nine.m_borderMode = RectActor::BorderNine;
    nine.m_scaleMode = RectActor::ScaleFixedSize;
    nine.m_targetSize = Float2(32, 32);
    nine.m_borderMask = RectActor::MaskTop;
    nine.onRender(renderer.get());
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("actor_nine_part", picture));
    // Caps of 8 pixels: the white column at texel 7 lands on pixel 4 + 7, the right one at
    // 156 - 8; the corners stay in the corners.
    EXPECT_EQ(picture.pixel(4, 4), Red);
    EXPECT_EQ(picture.pixel(155, 35), Yellow);
    EXPECT_EQ(picture.pixel(11, 20), (RGBA{255, 255, 255, 255}));
    EXPECT_EQ(picture.pixel(148, 20), (RGBA{255, 255, 255, 255}));
    // The upload may take a nearly exact format: the gray is kept within a few steps.
    EXPECT_LE(qen::test::largestDifference(picture.pixel(80, 20), Mid), 10);
    // Without the top row, the bottom corners stay and the sides reach the top.
    EXPECT_EQ(picture.pixel(4, 91), Blue);
    EXPECT_EQ(picture.pixel(155, 91), Yellow);
    EXPECT_NE(picture.pixel(4, 44), Red);
}

TEST_F(ActorsOpenGLTest, TheEightOrientationsTurnTheCornerTexels) {
    setTarget(168, 24);
    beginFrame(Float4(0, 0, 0, 1));
    SmartPointer<Sprite> sprite = cornerSprite(16, 16);
    for (int o = 0; o < 8; ++o) {
        RectActor actor;
        actor.m_sprite = sprite;
        actor.m_bounds = rect(4.0f + 20.0f * float(o), 4, 20.0f + 20.0f * float(o), 20);
        actor.m_orientation = o;
        actor.onRender(renderer.get());
    }
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("actor_orientations", picture));
    for (int o = 0; o < 8; ++o) {
        struct Corner {
            float u, v;
            RGBA color;
        };
        for (const Corner& c : {Corner{0.5f / 16, 0.5f / 16, Red}, Corner{15.5f / 16, 0.5f / 16, Green},
                                Corner{0.5f / 16, 15.5f / 16, Blue}}) {
            const Float2 at = oriented(o, c.u, c.v);
            const int x = 4 + 20 * o + int(at.x * 16);
            const int y = 4 + int(at.y * 16);
            EXPECT_EQ(picture.pixel(x, y), c.color) << "orientation " << o;
        }
    }
}

TEST_F(ActorsOpenGLTest, PrimitivesOverTheirShadow) {
    setTarget(96, 64);
    system().getTheme()->m_pixelScale = 3;
    system().getTheme()->m_sizeA = 24; // lines 3 pixels wide
    beginFrame(Float4(1, 1, 1, 1));
    qen::PrimActor triangle;
    triangle.m_points = {Float2(8, 8), Float2(40, 8), Float2(8, 40)};
    triangle.m_shadow = true;
    triangle.m_color = Float4(1, 0, 0, 1);
    triangle.onRender(renderer.get());
    qen::PrimActor lines;
    lines.m_points = {Float2(50, 10), Float2(90, 10), Float2(50, 50), Float2(90, 50)};
    lines.m_mode = qen::PrimActor::ModeLines;
    lines.m_shadow = true;
    lines.m_color = Float4(0, 0, 1, 1);
    lines.onRender(renderer.get());
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("actor_prim_shadow", picture));
    EXPECT_EQ(picture.pixel(12, 12), Red);
    // The shadow shows 3 pixels right and down past the hypotenuse: the tint (1, 0, 0) times the
    // shadow colour (0.1 gray at 0.8) over white.
    // The target's alpha is blended too, so only red, green and blue are compared.
    RGBA shadow = picture.pixel(30, 20);
    shadow[3] = 255;
    EXPECT_LE(qen::test::largestDifference(shadow, RGBA{71, 51, 51, 255}), 2);
    // The blue line: its shadow below it is gray, above it the background stays white.
    EXPECT_GT(picture.pixel(70, 10)[2], picture.pixel(70, 10)[0] + 100);
    EXPECT_LT(picture.pixel(70, 13)[0], 160);
    EXPECT_EQ(picture.pixel(70, 7), (RGBA{255, 255, 255, 255}));
    EXPECT_EQ(picture.pixel(2, 2), (RGBA{255, 255, 255, 255}));
}

TEST_F(ActorsOpenGLTest, BubbleBoxAndPointer) {
    setTarget(200, 120);
    beginFrame(Float4(0, 0, 0, 1));
    qen::BubbleActor bubble;
    bubble.m_text.setFont(qen::test::makeTestTextFont().get());
    bubble.m_text.setText("abcdefgW");
    bubble.m_text.m_color = Float4(0, 0, 0, 1);
    bubble.m_margin = Float2(8, 8);
    bubble.m_padding = Float2(4, 4);
    bubble.m_pointerSize = Float2(20, 24);
    bubble.m_tip = Float2(90, 110);
    bubble.m_color = qen::ColorPreset::Primary;
    bubble.onRender(renderer.get());
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("actor_bubble", picture));
    // Box 124 × 44 centred on x 100, its bottom at 110 - 24.
    const Rect box = bubble.getBoundingBox();
    EXPECT_EQ(box.leftTop, Float2(38, 42));
    const RGBA primary{245, 145, 30, 255};
    EXPECT_LE(qen::test::largestDifference(picture.pixel(40, 44), primary), 1);
    EXPECT_EQ(picture.pixel(37, 44), (RGBA{0, 0, 0, 255}));
    EXPECT_LE(qen::test::largestDifference(picture.pixel(97, 90), primary), 1);
}

TEST_F(ActorsOpenGLTest, GraphAxesGridAndCurve) {
    setTarget(200, 150);
    system().getTheme()->m_fontLarge = qen::test::makeTestTextFont();
    system().getTheme()->m_sizeA = 12; // lines 2 pixels wide
    beginFrame(Float4(0, 0, 0, 1));
    qen::GraphActor graph;
    graph.setBounds(rect(0, 0, 200, 150));
    graph.setHorizontalAxisInterval(0, 1);
    graph.setVerticalAxisInterval(0, 1);
    graph.setHorizontalAxisColor(Float4(1, 1, 1, 1));
    graph.setVerticalAxisColor(Float4(1, 1, 1, 1));
    graph.m_gridLines = 4;
    std::vector<Float2> curve;
    for (int i = 0; i <= 20; ++i)
        curve.push_back(Float2(float(i) / 20, (float(i) / 20) * (float(i) / 20)));
    graph.addGraph(curve.data(), int(curve.size()), "", 0.5f, Float4(0, 1, 0, 1));
    graph.onRender(renderer.get());
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("actor_graph", picture));
    // The plot spans x 25 to 195 and y 18.75 to 131.25: the curve ends in its right top corner,
    // the grid's half line stands at x 110 in 0.3 of the axis colour.
    EXPECT_GT(picture.pixel(194, 19)[1], 100);
    int grid = 0;
    for (int x = 107; x <= 113; ++x)
        grid += picture.pixel(x, 60)[0];
    EXPECT_LE(std::abs(grid - 77), 12) << "a 2-pixel line in 0.3 white: its coverage sums to one pixel";
}

} // namespace
