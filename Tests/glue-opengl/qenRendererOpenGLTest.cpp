// qen::RendererOpenGL: the pictures it draws (fills, corner colours, clips, lines, textures in the
// eight orientations) against committed goldens and against probe values computed from the
// drawing rules, and the GL calls it issues: state changes only on change, blending by the tint's
// alpha, the viewport's placement, and nothing drawn for an empty clip or a too-short line.
#include "glue-opengl/qenRendererOpenGL.h"

#include "core/gui/qenTheme.h"
#include "core/media/qenImage.h"
#include "glue-opengl/qenGLFunctions.h"
#include "glue-opengl/qenTextureOpenGL.h"
#include "support/qenGLCallCounter.h"
#include "support/qenGLTestFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using qen::Float2;
using qen::Float4;
using qen::IVec4;
using qen::Rect;
using qen::SmartPointer;
using qen::Texture;
using qen::test::GLCallCounter;
using qen::test::RGBAPicture;

using Color = qen::test::RGBA;

// Every channel within `tolerance` of the expected value.
::testing::AssertionResult near(const RGBAPicture& picture, int x, int y, Color expected, int tolerance = 1) {
    // Reads the pixel once and compares channel by channel, so the first channel outside the
    // tolerance ends the check and the message shows the whole pixel. The difference is taken in
    // both directions, and a difference equal to `tolerance` still passes.
    const Color actual = picture.pixel(x, y);
    for (size_t channel = 0; channel < 4; ++channel) {
        if (std::abs(actual[channel] - expected[channel]) > tolerance)
            return ::testing::AssertionFailure()
                   << "pixel (" << x << ", " << y << ") is " << ::testing::PrintToString(actual)
                   << ", expected " << ::testing::PrintToString(expected) << " within " << tolerance;
    }
    return ::testing::AssertionSuccess();
}

// Takes two corners, not a corner and a size: rect(64, 8, 120, 40) is 56 wide and 32 high.
Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

class RendererOpenGLTest : public qen::test::GLTest {
protected:
    // Push and pop are paired, so the colour stack is the same after the call as before. The GL
    // state the draw set up stays behind, which the call-counting tests below rely on.
    void fill(const Rect& r, const Float4& color) {
        renderer->pushColor(color);
        renderer->drawRectInternal(r);
        renderer->popColor();
    }
};

const Float4 Background(0.1f, 0.1f, 0.1f, 1.0f);
// 0.1 × 255 = 25.5, which is read back as 26; probes of untouched background compare against this
// with tolerance 0.
const Color BackgroundBytes = {26, 26, 26, 255};

// --- construction ---

TEST_F(RendererOpenGLTest, BuildsEveryProgramWithHighPrecision) {
    // The capture has to stand before the renderer is built, because the shader messages are
    // looked for in the log text of the construction.
    qen::test::LogCapture log;
    SmartPointer<qen::RendererOpenGL> built(new qen::RendererOpenGL());
    const std::string& text = log.text();
    EXPECT_EQ(text.find("gles shader compilation failed"), std::string::npos) << text;
    EXPECT_EQ(text.find("gles shader linkage failed"), std::string::npos) << text;
    for (int program = 0; program < qen::RendererOpenGL::ProgramCount; ++program) {
        SCOPED_TRACE(program);
        // An assertion rather than an expectation: the next line dereferences the program.
        ASSERT_TRUE(built->m_programs[program]);
        EXPECT_NE(built->m_programs[program]->m_program, 0u);
    }
    EXPECT_TRUE(built->isHighPrecisionInternal());
    EXPECT_GT(built->m_highFloatPrecision, 19);
    // Mesa's desktop GL lacks the Apple extension; BGRA pictures are converted on upload.
    EXPECT_FALSE(built->isBGRASupported());
    EXPECT_EQ(std::string(built->getDynamicClassName()), "RendererOpenGL");
}

// --- pictures ---

// Fills, blending, corner colours, a triangle, nested clips and an empty clip.
RGBAPicture drawRects(qen::RendererOpenGL& r, qen::test::GLTestContext& context) {
    // Starts the frame itself instead of calling beginFrame, so every call begins from the same
    // forgotten state and the same cleared target, and two calls can be compared byte for byte.
    // The caller must have set a target of 128 × 96 first.
    context.bindTarget();
    r.start();
    r.clearInternal(Background);
    const auto fill = [&](const Rect& area, const Float4& color) {
        r.pushColor(color);
        r.drawRectInternal(area);
        r.popColor();
    };
    fill(rect(8, 8, 40, 40), Float4(1, 0, 0, 1));
    // Overlaps the red square in (24, 24)-(40, 40), so one fill gives both blue over red and blue
    // over the background.
    fill(rect(24, 24, 56, 56), Float4(0, 0, 1, 0.5f));
    const Float4 corners[4] = {Float4(1, 0, 0, 1), Float4(0, 1, 0, 1), Float4(0, 0, 1, 1),
                               Float4(1, 1, 1, 1)};
    r.drawRectInternal(rect(64, 8, 120, 40), corners);
    r.pushColor(Float4(0, 1, 1, 1));
    // The right angle is at (8, 64) and the long side runs along x + y = 96: the probe (10, 66)
    // lies inside, while (30, 86) lies in the bounding box but beyond that side.
    r.drawTriangleInternal(Float2(8, 64), Float2(32, 64), Float2(8, 88));
    r.popColor();

    // Nested clips draw only their intersection (40, 56)-(72, 80).
    r.pushClip(IVec4<int>(36, 52, 72, 92));
    // The left, top and bottom edges of the intersection come from this clip and the right edge
    // from the outer one: x from max(36, 40) to min(72, 120), y from max(52, 56) to min(92, 80).
    r.pushClip(IVec4<int>(40, 56, 120, 80));
    fill(rect(0, 0, 128, 96), Float4(1, 1, 0, 1));
    r.popClip();
    r.popClip();
    // An empty clip draws nothing until it is popped.
    r.pushClip(IVec4<int>(100, 50, 100, 90));
    // Covers the whole target, so any pixel that gets past the clip, which is zero columns wide
    // but 40 rows high, would turn up green.
    fill(rect(0, 0, 128, 96), Float4(0, 1, 0, 1));
    r.popClip();
    // Lies across column 100, where the empty clip stood, so it shows only if the pop really
    // restored the full target.
    fill(rect(96, 64, 120, 88), Float4(1, 1, 1, 1));
    r.flushInternal();
    return context.readPixels();
}

TEST_F(RendererOpenGLTest, DrawsFillsCornerColoursAndClips) {
    setTarget(128, 96);
    const RGBAPicture picture = drawRects(*renderer, context);
    EXPECT_TRUE(qen::test::matchesGolden("gl_rects", picture));

    // Pure channel values at full alpha come back exactly, hence tolerance 0 here; the blended
    // probes below need 1 for rounding.
    EXPECT_TRUE(near(picture, 12, 12, {255, 0, 0, 255}, 0));
    EXPECT_TRUE(near(picture, 7, 12, BackgroundBytes, 0));
    // Half blue over red: the source weighted by its alpha, the destination by one minus it,
    // alpha included.
    EXPECT_TRUE(near(picture, 32, 32, {128, 0, 128, 191}));
    // Half blue over the background: 26 / 2 = 13 in red and green, 127.5 + 13 = 140.5 in blue, and
    // 0.5 × 0.5 + 0.5 × 1 = 0.75 in alpha, about 191.
    EXPECT_TRUE(near(picture, 50, 50, {13, 13, 140, 191}));
    // Corner colours in the order left-top, right-top, left-bottom, right-bottom.
    EXPECT_TRUE(near(picture, 64, 8, {255, 0, 0, 255}, 10));
    // The tolerance of 10 allows for the pixel's centre lying half a pixel inside the corner:
    // 0.5/56 of the way across and 0.5/32 of the way down shift a channel by about 2 and 4 of 255.
    EXPECT_TRUE(near(picture, 119, 8, {0, 255, 0, 255}, 10));
    EXPECT_TRUE(near(picture, 64, 39, {0, 0, 255, 255}, 10));
    EXPECT_TRUE(near(picture, 119, 39, {255, 255, 255, 255}, 10));
    EXPECT_TRUE(near(picture, 10, 66, {0, 255, 255, 255}, 0));
    EXPECT_TRUE(near(picture, 30, 86, BackgroundBytes, 0));
    // The clip's edges: x0 and y0 inside, x1 and y1 outside.
    EXPECT_TRUE(near(picture, 40, 56, {255, 255, 0, 255}, 0));
    EXPECT_TRUE(near(picture, 71, 79, {255, 255, 0, 255}, 0));
    // Each of these four probes lies inside one of the two nested clips and outside the other:
    // (39, 60), (60, 80) and (60, 55) are cut by the inner clip, (72, 60) by the outer. A renderer
    // that used just one of them would fail.
    EXPECT_TRUE(near(picture, 39, 60, BackgroundBytes, 0));
    EXPECT_TRUE(near(picture, 72, 60, BackgroundBytes, 0));
    EXPECT_TRUE(near(picture, 60, 80, BackgroundBytes, 0));
    EXPECT_TRUE(near(picture, 60, 55, BackgroundBytes, 0));
    // The empty clip drew no green anywhere, and popping it gave the whole target back.
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            ASSERT_FALSE(picture.pixel(x, y) == Color({0, 255, 0, 255})) << x << ", " << y;
    EXPECT_TRUE(near(picture, 100, 70, {255, 255, 255, 255}, 0));
}

TEST_F(RendererOpenGLTest, DrawsTheSamePictureWithTheCachesOff) {
    setTarget(128, 96);
    // The cached picture is drawn first and the flag is then switched on the same renderer. The
    // pixels must be identical, not merely close, since the caches may save GL calls but never
    // change what is drawn.
    const RGBAPicture cached = drawRects(*renderer, context);
    renderer->m_stateCaching = false;
    const RGBAPicture uncached = drawRects(*renderer, context);
    EXPECT_EQ(cached.pixels, uncached.pixels);
}

// Coverage of an anti-aliased line of width w at a pixel whose centre lies `distance` from it.
int lineCoverage(float distance, float width) {
    // Falls linearly from 255 on the line to 0 at half the width. For a width of 3, a distance of
    // 0.7 gives 1 - 0.7/1.5 = 0.533, so 136, and anything from 1.5 outwards is held at 0.
    return int(std::lround(std::max(0.0f, 1.0f - distance / (width / 2)) * 255));
}

TEST_F(RendererOpenGLTest, DrawsAntiAliasedLinesAtAnyAngle) {
    setTarget(96, 96);
    system().getTheme()->m_sizeA = 24; // lines 1 + 24/12 = 3 pixels wide
    const float width = 3.0f;
    struct Line {
        Float2 from;
        Float2 to;
    };
    const float radians = 30.0f * 3.14159265f / 180.0f;
    // The half coordinates put the horizontal and vertical lines through pixel centres, so their
    // middle row or column reaches full coverage. The slanted line subtracts the sine because y
    // grows downwards.
    const Line lines[] = {
        {Float2(8, 16.5f), Float2(88, 16.5f)},                                              // 0°
        {Float2(10, 80), Float2(10 + 60 * std::cos(radians), 80 - 60 * std::sin(radians))}, // 30°
        {Float2(80.5f, 30), Float2(80.5f, 88)},                                             // 90°
    };
    // On black, a white line's coverage can be read directly from the colour bytes.
    beginFrame(Float4(0, 0, 0, 1));
    for (const Line& line : lines)
        renderer->drawAALineInternal(line.from, line.to);
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("gl_lines", picture));

    // Probes across the middle of every line: white falls off linearly to the edges.
    for (const Line& line : lines) {
        const Float2 d = line.to - line.from;
        const float length = std::sqrt(d.x * d.x + d.y * d.y);
        const Float2 along(d.x / length, d.y / length);
        const Float2 middle = line.from + d * 0.5f;
        // Seven points from -2.1 to 2.1 pixels across the line, so the outer ones lie beyond the
        // half width of 1.5 and also check that nothing is drawn there.
        for (int step = -3; step <= 3; ++step) {
            // (-along.y, along.x) is the unit normal of the line, which makes the step a true
            // distance at every angle.
            const Float2 point = middle + Float2(-along.y, along.x) * (float(step) * 0.7f);
            const int x = int(std::floor(point.x));
            const int y = int(std::floor(point.y));
            // The expected value is worked out for the centre of the pixel the point fell into,
            // not for the point itself, as that is where coverage is sampled.
            const Float2 centre(float(x) + 0.5f, float(y) + 0.5f);
            const Float2 offset = centre - line.from;
            // The cross product with the unit direction is the perpendicular distance. For the
            // horizontal line, step 1 gives y = 16.5 + 0.7 = 17.2, so row 17 with its centre at
            // 17.5: distance 1, coverage 1 - 1/1.5, which is 85.
            const float distance = std::fabs(offset.x * along.y - offset.y * along.x);
            const int coverage = lineCoverage(distance, width);
            SCOPED_TRACE(::testing::Message()
                         << "line to " << line.to.x << ", " << line.to.y << " step " << step);
            // Alpha is compared with itself and so left out of the check: blending changes the
            // target's alpha too, and only the colour channels follow the coverage rule.
            EXPECT_TRUE(near(picture, x, y, {coverage, coverage, coverage, picture.pixel(x, y)[3]}, 4));
        }
    }
    // The horizontal line's centre row is fully covered, two rows off nothing is.
    EXPECT_TRUE(near(picture, 48, 16, {255, 255, 255, 255}, 1));
    // The centre of row 13 is 3 pixels from the line, twice its half width, so even the tolerance
    // is 0.
    EXPECT_TRUE(near(picture, 48, 13, {0, 0, 0, 255}, 0));
}

// The asymmetric 4 × 2 picture: every texel different.
const Color OrientationTexels[2][4] = {
    {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}},
    {{0, 255, 255, 255}, {255, 0, 255, 255}, {255, 255, 0, 255}, {0, 0, 0, 255}},
};

// Where the orientation table puts a point (u, v) of the source, both normalised.
Float2 orientationTable(int orientation, float u, float v) {
    // Values 0 to 3 are clockwise quarter turns with y pointing down: 1 sends the top-left (0, 0)
    // to the top right (1, 0). Values 4 to 7 are the mirrored forms. The odd ones swap u and v,
    // which is why the test swaps the drawn width and height for them.
    switch (orientation) {
    case 0:
        return {u, v};
    case 1:
        return {1 - v, u};
    case 2:
        return {1 - u, 1 - v};
    case 3:
        return {v, 1 - u};
    case 4:
        return {1 - u, v};
    case 5:
        return {v, u};
    case 6:
        return {u, 1 - v};
    default:
        return {1 - v, 1 - u};
    }
}

TEST_F(RendererOpenGLTest, DrawsTheEightOrientationsTexelForTexel) {
    // Eight cells of 8 × 8 pixels, one for each orientation.
    setTarget(64, 8);
    qen::Image image(204, {4, 2});
    // The rows are written packed, four bytes a texel: texel (1, 1) starts at byte (1 × 4 + 1) × 4
    // = 20.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c)
                image.m_planeData[0][(y * 4 + x) * 4 + c] =
                    static_cast<unsigned char>(OrientationTexels[y][x][c]);
    SmartPointer<Texture> texture = renderer->createTextureInternal();
    texture->m_flags = 1; // pixel-exact: nearest, no mipmaps
    texture->uploadData(image);
    ASSERT_TRUE(texture->m_valid);

    // The texels hold only 0 and 255 in their channels, so this gray cannot be mistaken for one
    // that was drawn.
    beginFrame(Float4(0.25f, 0.25f, 0.25f, 1));
    for (int orientation = 0; orientation < 8; ++orientation) {
        // A quarter turn makes the 4 × 2 picture 2 × 4: drawn 1:1 either way.
        const bool turned = orientation == 1 || orientation == 3 || orientation == 5 || orientation == 7;
        // The picture starts two pixels into its cell and is at most four wide, so neighbouring
        // orientations never touch.
        const float x0 = float(orientation * 8 + 2);
        renderer->drawTextureInternal(texture.get(), rect(x0, 2, x0 + (turned ? 2 : 4), 2 + (turned ? 4 : 2)),
                                      rect(0, 0, 1, 1), orientation);
    }
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("gl_orientations", picture));

    // Every texel lands where the orientation table sends its centre.
    for (int orientation = 0; orientation < 8; ++orientation) {
        const bool turned = orientation == 1 || orientation == 3 || orientation == 5 || orientation == 7;
        const int width = turned ? 2 : 4;
        const int height = turned ? 4 : 2;
        for (int ty = 0; ty < 2; ++ty) {
            for (int tx = 0; tx < 4; ++tx) {
                // Mapping the texel's centre rather than its corner keeps the result in the middle
                // of a destination pixel, so the truncation to int below cannot slip into the next
                // one.
                const Float2 at =
                    orientationTable(orientation, (float(tx) + 0.5f) / 4, (float(ty) + 0.5f) / 2);
                // For orientation 1 and texel (3, 0), the centre (0.875, 0.25) maps to (0.75,
                // 0.875). In the turned 2 × 4 rectangle that is column 1 and row 3, so pixel (8 +
                // 2 + 1, 2 + 3) = (11, 5).
                const int x = orientation * 8 + 2 + int(at.x * float(width));
                const int y = 2 + int(at.y * float(height));
                SCOPED_TRACE(::testing::Message()
                             << "orientation " << orientation << " texel " << tx << ", " << ty);
                EXPECT_TRUE(near(picture, x, y, OrientationTexels[ty][tx], 0));
            }
        }
    }
    // Orientation 7 puts the picture's top-left texel at the destination's bottom-right corner.
    EXPECT_TRUE(near(picture, 7 * 8 + 2 + 1, 2 + 3, OrientationTexels[0][0], 0));
}

// --- GL calls ---

TEST_F(RendererOpenGLTest, SetsEachViewportOnceAtItsGLPlace) {
    setTarget(100, 80);
    beginFrame();
    struct Call {
        GLint x, y;
        GLsizei width, height;
    };
    // Static because the replacement below is stored in a plain function pointer: its lambda
    // cannot capture, and so can only reach variables of static lifetime. It is cleared because
    // its contents would survive a repeated run of the test.
    static std::vector<Call> calls;
    calls.clear();
    const auto previous = qen::gl.Viewport;
    // Only records and does not forward, so the real GL viewport keeps its place while the test
    // runs.
    qen::gl.Viewport = [](GLint x, GLint y, GLsizei width, GLsizei height) {
        calls.push_back({x, y, width, height});
    };
    renderer->setViewportInternal(IVec4<int>(10, 20, 50, 70));
    // The same rectangle again must cause no second call; the empty one after it is a change and
    // must still reach the GL.
    renderer->setViewportInternal(IVec4<int>(10, 20, 50, 70));
    renderer->setViewportInternal(IVec4<int>(0, 0, 0, 0));
    // Put back before the first assertion, since a failing ASSERT leaves the test at once and the
    // replacement would stay installed for the tests that follow.
    qen::gl.Viewport = previous;
    ASSERT_EQ(calls.size(), 2u);
    // The GL counts rows from the bottom: y = 80 - 70.
    EXPECT_EQ(calls[0].x, 10);
    EXPECT_EQ(calls[0].y, 10);
    EXPECT_EQ(calls[0].width, 40);
    EXPECT_EQ(calls[0].height, 50);
    EXPECT_EQ(calls[1].width, 0);
    EXPECT_EQ(calls[1].height, 0);
}

TEST_F(RendererOpenGLTest, ChangesProgramAndConstantsOnlyWhenTheyChange) {
    beginFrame();
    // Created after beginFrame so that the calls for starting and clearing the frame are not
    // counted.
    GLCallCounter counter;
    // The half alpha keeps blending on, so the fills in this test need no call to switch it and
    // the total of one below can hold.
    fill(rect(0, 0, 10, 10), Float4(1, 0, 0, 0.5f));
    EXPECT_EQ(counter.count("UseProgram"), 1u);
    // a_transform and a_color, each switched to a constant once.
    EXPECT_EQ(counter.count("VertexAttrib4fv"), 2u);
    EXPECT_EQ(counter.count("DisableVertexAttribArray"), 2u);
    EXPECT_EQ(counter.count("DrawArrays"), 1u);

    counter.reset();
    fill(rect(0, 0, 10, 10), Float4(1, 0, 0, 0.5f));
    // Everything is as the GL has it: only the draw.
    EXPECT_EQ(counter.total(), 1u);

    counter.reset();
    // A different rectangle with the same colour: the position and size travel in a_transform, so
    // a_color must not be sent again.
    fill(rect(5, 5, 10, 10), Float4(1, 0, 0, 0.5f));
    EXPECT_EQ(counter.count("VertexAttrib4fv"), 1u); // the transform only
    EXPECT_EQ(counter.count("UseProgram"), 0u);

    // A new frame forgets everything.
    renderer->start();
    // Reset after the start, so only what the next fill has to set again is counted.
    counter.reset();
    fill(rect(5, 5, 10, 10), Float4(1, 0, 0, 0.5f));
    EXPECT_EQ(counter.count("UseProgram"), 1u);
    EXPECT_EQ(counter.count("VertexAttrib4fv"), 2u);
    EXPECT_EQ(counter.count("VertexAttribPointer"), 1u);
}

// Records what blending is while each draw runs.
struct BlendingAtDraws {
    // The members are static because the replacements are lambdas without captures. Only one
    // recorder may exist at a time: a second would save the first one's lambda as the function to
    // forward to, and that lambda would then call itself without end.
    static inline std::vector<bool> blended;
    static inline bool blending = true;
    static inline decltype(qen::gl.Enable) enable;
    static inline decltype(qen::gl.Disable) disable;
    static inline decltype(qen::gl.DrawArrays) drawArrays;

    BlendingAtDraws() {
        blended.clear();
        // The recorder does not ask the GL but assumes blending is on when it is created. The test
        // therefore creates it right after beginFrame, before anything has been drawn.
        blending = true;
        enable = qen::gl.Enable;
        disable = qen::gl.Disable;
        drawArrays = qen::gl.DrawArrays;
        qen::gl.Enable = [](GLenum capability) {
            if (capability == GL_BLEND)
                blending = true;
            enable(capability);
        };
        qen::gl.Disable = [](GLenum capability) {
            if (capability == GL_BLEND)
                blending = false;
            disable(capability);
        };
        // Notes the state before forwarding, so each entry belongs to exactly one draw, in the
        // order of the draws.
        qen::gl.DrawArrays = [](GLenum mode, GLint first, GLsizei count) {
            blended.push_back(blending);
            drawArrays(mode, first, count);
        };
    }
    // Restores the three functions at the end of the scope, so each round of the caching loop
    // starts from the real ones again.
    ~BlendingAtDraws() {
        qen::gl.Enable = enable;
        qen::gl.Disable = disable;
        qen::gl.DrawArrays = drawArrays;
    }
};

TEST_F(RendererOpenGLTest, BlendsRectanglesAndTexturesByTheirTint) {
    qen::Image image(204, {2, 2});
    // 2 × 2 texels of four bytes make 16 bytes, all white.
    std::memset(image.m_planeData[0], 255, 16);
    SmartPointer<Texture> texture = renderer->createTextureInternal();
    texture->uploadData(image);
    const auto drawTexture = [&](const Float4& tint, bool opaque) {
        // Set by hand before each draw, so the choice depends on the flag and not on what the
        // upload found in the picture.
        texture->m_opaque = opaque;
        renderer->pushColor(tint);
        renderer->drawTextureInternal(texture.get(), rect(0, 0, 2, 2), rect(0, 0, 1, 1), 0);
        renderer->popColor();
    };
    // The decision about blending must be the same whether or not the renderer skips repeated
    // state changes. Each round begins a new frame after switching the flag.
    for (bool caching : {true, false}) {
        SCOPED_TRACE(caching);
        renderer->m_stateCaching = caching;
        beginFrame();
        BlendingAtDraws draws;
        // Rectangles: above 254/255 blending is off for the draw.
        fill(rect(0, 0, 4, 4), Float4(1, 1, 1, 0.997f));
        // 254/255 is 0.99608: 0.997 above lies just over it and draws without blending, 0.996 just
        // under it and blends.
        fill(rect(0, 0, 4, 4), Float4(1, 1, 1, 0.996f));
        fill(rect(0, 0, 4, 4), Float4(1, 1, 1, 1));
        // Textures: opaque ones above 254.5/255 draw without blending, all others with.
        drawTexture(Float4(1, 1, 1, 1), true);
        // 254.5/255 is 0.99804, so 0.998 is just too small and blends even though the texture is
        // opaque.
        drawTexture(Float4(1, 1, 1, 0.998f), true);
        drawTexture(Float4(1, 1, 1, 1), true);
        drawTexture(Float4(1, 1, 1, 1), false);
        // Corner colours, lines and triangles always blend.
        fill(rect(0, 0, 4, 4), Float4(1, 1, 1, 1));
        const Float4 corners[4] = {Float4(1, 1, 1, 1), Float4(1, 1, 1, 1), Float4(1, 1, 1, 1),
                                   Float4(1, 1, 1, 1)};
        // Every corner has full alpha, and the opaque fill before it has just drawn without
        // blending, so this draw passes only if blending is turned back on regardless of the
        // colours.
        renderer->drawRectInternal(rect(0, 0, 4, 4), corners);
        renderer->drawAALineInternal(Float2(0, 0), Float2(4, 4));
        renderer->drawTriangleInternal(Float2(0, 0), Float2(4, 0), Float2(0, 4));
        // In groups: three rectangles, four textures, the one opaque fill, then corner colours,
        // line and triangle.
        EXPECT_EQ(draws.blended,
                  std::vector<bool>({false, true, false, false, true, false, true, false, true, true, true}));
    }
}

TEST_F(RendererOpenGLTest, ChoosesTheUntintedProgramOnlyForAWhiteTint) {
    // The pixels are never filled in, because only the chosen program is checked and not the
    // picture.
    qen::Image rgba(204, {2, 2});
    qen::Image alpha(205, {2, 2});
    SmartPointer<Texture> colorTexture = renderer->createTextureInternal();
    SmartPointer<Texture> alphaTexture = renderer->createTextureInternal();
    colorTexture->uploadData(rgba);
    alphaTexture->uploadData(alpha);
    using R = qen::RendererOpenGL;
    // Each row pairs a tint and a texture with the program expected for them. A single channel
    // below the threshold, red or alpha, is enough to require the tinted program.
    struct Case {
        Float4 tint;
        Texture* texture;
        R::Program program;
    };
    // The threshold is half an 8-bit step below 1 (254.5/255 = 0.99804): a tint above it in every
    // channel gives the same bytes as no tint.
    const Case cases[] = {
        {Float4(1, 1, 1, 1), colorTexture.get(), R::ProgramTexture},
        {Float4(1, 1, 1, 0.999f), colorTexture.get(), R::ProgramTexture},
        {Float4(1, 1, 1, 0.998f), colorTexture.get(), R::ProgramColorTexture},
        {Float4(0.998f, 1, 1, 1), colorTexture.get(), R::ProgramColorTexture},
        {Float4(1, 1, 1, 1), alphaTexture.get(), R::ProgramTextureAlpha},
        {Float4(1, 1, 1, 0.5f), alphaTexture.get(), R::ProgramColorTextureAlpha},
    };
    beginFrame();
    for (const Case& row : cases) {
        SCOPED_TRACE(::testing::Message() << row.tint.x << " " << row.tint.w << " program " << row.program);
        renderer->pushColor(row.tint);
        renderer->drawTextureInternal(row.texture, rect(0, 0, 2, 2), rect(0, 0, 1, 1), 0);
        renderer->popColor();
        // The program stays in use after the draw, so it can be compared by identity with the
        // renderer's own table.
        EXPECT_EQ(renderer->m_programInUse, renderer->m_programs[row.program].get());
    }
}

TEST_F(RendererOpenGLTest, DrawsNothingForATooShortLine) {
    beginFrame();
    GLCallCounter counter;
    // The two lengths, 0.0005 and 0.002, enclose the limit. The short line must return before
    // touching any state, so the total is checked and not just the draws.
    renderer->drawAALineInternal(Float2(10, 10), Float2(10, 10.0005f));
    EXPECT_EQ(counter.total(), 0u);
    renderer->drawAALineInternal(Float2(10, 10), Float2(10, 10.002f));
    EXPECT_EQ(counter.count("DrawArrays"), 1u);
}

TEST_F(RendererOpenGLTest, StopLeavesNoProgramNoArraysAndBlendingOn) {
    beginFrame();
    // Half alpha leaves blending on, so the stop below has no need to enable it and the total is
    // exactly 1 + 8 = 9 calls.
    fill(rect(0, 0, 4, 4), Float4(1, 1, 1, 0.5f));
    GLCallCounter counter;
    renderer->stop();
    EXPECT_EQ(counter.count("UseProgram"), 1u);
    // The fill has already switched the arrays of a_transform and a_color off, yet stopping
    // disables all eight without looking at what the renderer remembers.
    EXPECT_EQ(counter.count("DisableVertexAttribArray"), 8u);
    EXPECT_EQ(counter.total(), 9u);

    // An opaque draw left blending off: stopping turns it back on.
    renderer->resume();
    fill(rect(0, 0, 4, 4), Float4(1, 1, 1, 1));
    // Leaves out the calls of the resume and of the opaque fill, which are not what is being
    // counted.
    counter.reset();
    renderer->stop();
    EXPECT_EQ(counter.count("Enable"), 1u);
}

TEST_F(RendererOpenGLTest, SkipsATextureWhoseRendererIsGone) {
    // Declared outside the inner block so that the texture outlives the renderer that created it,
    // which is released at the block's end.
    SmartPointer<Texture> texture;
    {
        SmartPointer<qen::RendererOpenGL> other(new qen::RendererOpenGL());
        texture = other->createTextureInternal();
        texture->uploadData(qen::Image(204, {2, 2}));
        // Makes sure the upload worked, so that the refusal below can only come from the missing
        // renderer and not from an invalid texture.
        ASSERT_TRUE(texture->m_valid);
    }
    beginFrame();
    // Covers both the direct activation and the draw: neither may make a single GL call.
    GLCallCounter counter;
    EXPECT_FALSE(static_cast<qen::TextureOpenGL*>(texture.get())->activate());
    renderer->drawTextureInternal(texture.get(), rect(0, 0, 2, 2), rect(0, 0, 1, 1), 0);
    EXPECT_EQ(counter.total(), 0u);
}

TEST_F(RendererOpenGLTest, ClearsDepthOnlyWithTheSystemsDepthFlag) {
    static std::vector<GLbitfield> clears;
    static decltype(qen::gl.Clear) previous;
    clears.clear();
    previous = qen::gl.Clear;
    // Unlike the viewport's replacement above, this one forwards the call, so the clears really
    // happen. `previous` is static for the same reason as `clears`: the lambda cannot capture it.
    qen::gl.Clear = [](GLbitfield mask) {
        clears.push_back(mask);
        previous(mask);
    };
    renderer->clearInternal(Background);
    // Switched between two otherwise equal clears, which shows that the flag is read at each clear
    // and not once when the renderer is built.
    system().depthBufferEnabled = true;
    renderer->clearInternal(Background);
    qen::gl.Clear = previous;
    EXPECT_EQ(clears,
              std::vector<GLbitfield>({GL_COLOR_BUFFER_BIT, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT}));
}

} // namespace
