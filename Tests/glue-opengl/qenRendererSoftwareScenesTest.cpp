// Scenes both renderers draw: the OpenGL ES renderer draws the golden, the software renderer
// matches it on every target format. The 8-bit colour targets match on the colour channels within
// the rig's tolerance (a translucent software fill keeps the target's alpha where GL's blending
// writes one); the targets of fewer levels (L, RGB565, RGBA4444) match the golden packed by their
// own rule within one step. Probe pixels at a fill, a blend and each clip edge are worked out
// from the fill rules.
#include "core/media/qenImage.h"
#include "core/rendering/qenRenderBackendPixels.h"
#include "core/rendering/qenRendererSoftware.h"
#include "support/qenGLTestFixture.h"
#include "support/qenSharedScenes.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace qen_software_scenes_test {

using qen::Float4;
using qen::Image;
using qen::IVec2;
using qen::SmartPointer;
using qen::test::RGBA;
using qen::test::RGBAPicture;

// A colour channel as a byte: halves up, as the fills store it.
int byteOf(double v) {
    return int(std::floor(std::clamp(v, 0.0, 1.0) * 255 + 0.5));
}
RGBA opaque(const Float4& c) {
    return {byteOf(c.x), byteOf(c.y), byteOf(c.z), 255};
}
// The tint weighed by its alpha over a pixel, alpha left as it was.
RGBA over(const RGBA& d, const Float4& t) {
    auto channel = [&](int stored, float tint) {
        return byteOf(stored / 255.0 * (1 - t.w) + double(tint) * t.w);
    };
    return {channel(d[0], t.x), channel(d[1], t.y), channel(d[2], t.z), d[3]};
}

// A pixel of the scene and the colour the rules give it.
struct Probe {
    const char* what;
    int x;
    int y;
    RGBA expected;
};

std::vector<Probe> bothFillsProbes() {
    const RGBA background = opaque(Float4(0.1f, 0.2f, 0.3f, 1));
    const RGBA red = opaque(Float4(0.9f, 0.1f, 0.1f, 1));
    const Float4 blue(0.1f, 0.3f, 0.9f, 0.5f);
    const Float4 yellow(1, 0.9f, 0.2f, 0.25f);
    const Float4 purple(0.6f, 0.4f, 0.8f, 0.5f);
    const RGBA pale = opaque(Float4(0.95f, 0.95f, 0.95f, 1));
    const RGBA purpleOverBackground = over(background, purple);
    return {
        {"background", 2, 2, background},
        {"opaque fill", 20, 20, red},
        {"blend over a fill", 80, 60, over(red, blue)},
        {"two blends", 120, 100, over(over(background, blue), yellow)},
        {"quarter-pixel corner inside", 49, 32, over(red, blue)},
        {"quarter-pixel corner outside", 48, 40, red},
        {"nested clip, left edge inside", 60, 190, pale},
        {"nested clip, left edge outside", 59, 190, purpleOverBackground},
        {"nested clip, right edge inside", 179, 165, pale},
        {"both clips, right edge outside", 180, 190, background},
        {"nested clip, top edge inside", 100, 160, pale},
        {"nested clip, top edge outside", 100, 159, over(over(background, yellow), purple)},
        {"nested clip, bottom edge inside", 100, 219, pale},
        {"nested clip, bottom edge outside", 100, 220, purpleOverBackground},
        {"outer clip, left edge", 20, 230, purpleOverBackground},
        {"outer clip, left outside", 19, 230, background},
        {"outer clip, bottom edge", 100, 239, purpleOverBackground},
        {"outer clip, bottom outside", 100, 240, background},
        {"outer clip, top edge", 30, 140, purpleOverBackground},
        {"outer clip, top outside", 30, 139, background},
        {"nested tint", 150, 185, over(pale, Float4(0, 1, 0, 0.5f))},
        {"empty clip drew nothing", 205, 175, over(background, Float4(1, 1, 1, 0.25f))},
    };
}

::testing::AssertionResult probesHold(const RGBAPicture& picture, int channels) {
    for (const Probe& probe : bothFillsProbes()) {
        const RGBA actual = picture.pixel(probe.x, probe.y);
        if (qen::test::largestDifference(actual, probe.expected, channels) > 1)
            return ::testing::AssertionFailure() << probe.what << ": pixel (" << probe.x << ", " << probe.y
                                                 << ") is " << ::testing::PrintToString(actual)
                                                 << ", expected " << ::testing::PrintToString(probe.expected);
    }
    return ::testing::AssertionSuccess();
}

class BothRenderersGL : public qen::test::GLTest {};

TEST_F(BothRenderersGL, BothFillsGolden) {
    setTarget(qen::test::BothFillsSide, qen::test::BothFillsSide);
    context.bindTarget();
    qen::test::drawBothFills(*renderer);
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("both_fills", picture));
    EXPECT_TRUE(probesHold(picture, 3));
}

// The software renderer's picture of a scene on one target format.
SmartPointer<Image> drawSoftware(qen::FormatID format) {
    SmartPointer<Image> target(
        new Image(format, IVec2<int>(qen::test::BothFillsSide, qen::test::BothFillsSide)));
    std::memset(target->m_buffer.data(), 0x5A, target->m_buffer.length());
    qen::RendererSoftware renderer;
    renderer.setRenderTarget(target.get());
    qen::test::drawBothFills(renderer);
    renderer.stop();
    return target;
}

// The target's pixels as RGBA, through its own load rule.
template <class Pixel, class Semantic>
RGBAPicture asPicture(const Image& image) {
    using Rule = qen::RenderPixel<Pixel, Semantic>;
    RGBAPicture picture(image.m_planeSize[0].x, image.m_planeSize[0].y);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            Pixel pixel;
            std::memcpy(&pixel, image.m_planeData[0] + y * image.m_planeRowBytes[0] + x * int(sizeof(Pixel)),
                        sizeof(Pixel));
            const Float4 c = Rule::load(pixel);
            const RGBA bytes = opaque(c);
            std::copy(bytes.begin(), bytes.end(), picture.at(x, y));
            picture.at(x, y)[3] = static_cast<unsigned char>(byteOf(c.w));
        }
    return picture;
}

class BothRenderersSoftware : public qen::test::SystemTest {};

TEST_F(BothRenderersSoftware, BothFillsOnTheColourTargets) {
    struct Row {
        qen::FormatID format;
        RGBAPicture (*picture)(const Image&);
    };
    const Row rows[] = {
        {204, &asPicture<qen::IVec4<unsigned char>, qen::SemanticRGBA>},
        {209, &asPicture<qen::IVec4<unsigned char>, qen::SemanticBGRA>},
        {203, &asPicture<qen::IVec3<unsigned char>, qen::SemanticRGB>},
        {210, &asPicture<qen::IVec3<unsigned char>, qen::SemanticBGR>},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        SmartPointer<Image> target = drawSoftware(row.format);
        const RGBAPicture picture = row.picture(*target);
        EXPECT_TRUE(qen::test::matchesGoldenColour("both_fills", picture));
        EXPECT_TRUE(probesHold(picture, 3));
    }
}

// Each channel of a packed pixel: (shift, levels - 1).
struct Field {
    int shift;
    int maximum;
};

// Every pixel of the target against the golden packed by the target's own rule, field by field
// within one step.
template <class Pixel, class Semantic>
::testing::AssertionResult matchesPackedGolden(const Image& image, const std::vector<Field>& fields) {
    using Rule = qen::RenderPixel<Pixel, Semantic>;
    RGBAPicture golden;
    if (!qen::test::readGolden("both_fills", golden))
        return ::testing::AssertionFailure() << "no golden both_fills";
    int outside = 0;
    for (int y = 0; y < golden.height; ++y)
        for (int x = 0; x < golden.width; ++x) {
            const unsigned char* g = golden.at(x, y);
            using qen::pixelrule::K255;
            const Pixel packed =
                Rule::store(Float4(float(g[0]) * K255, float(g[1]) * K255, float(g[2]) * K255, 1));
            Pixel drawn;
            std::memcpy(&drawn, image.m_planeData[0] + y * image.m_planeRowBytes[0] + x * int(sizeof(Pixel)),
                        sizeof(Pixel));
            unsigned wanted = 0;
            unsigned actual = 0;
            std::memcpy(&wanted, &packed, sizeof(Pixel));
            std::memcpy(&actual, &drawn, sizeof(Pixel));
            for (const Field& field : fields) {
                const int a = int(actual >> field.shift) & field.maximum;
                const int w = int(wanted >> field.shift) & field.maximum;
                if (std::abs(a - w) > 1 && ++outside <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") field at bit " << field.shift << " is "
                                  << a << ", the packed golden " << w;
            }
        }
    if (outside)
        return ::testing::AssertionFailure() << outside << " fields more than one step from the golden";
    return ::testing::AssertionSuccess();
}

TEST_F(BothRenderersSoftware, BothFillsOnTheTargetsOfFewerLevels) {
    // The colour fields only: alpha is not compared.
    EXPECT_TRUE((matchesPackedGolden<unsigned char, qen::SemanticL>(*drawSoftware(201), {{0, 255}})));
    EXPECT_TRUE((matchesPackedGolden<qen::RGB565, qen::SemanticRGB>(*drawSoftware(206),
                                                                    {{11, 31}, {5, 63}, {0, 31}})));
    EXPECT_TRUE((matchesPackedGolden<qen::RGBA4444, qen::SemanticRGBA>(*drawSoftware(207),
                                                                       {{12, 15}, {8, 15}, {4, 15}})));
}

} // namespace qen_software_scenes_test
