// Scenes both renderers draw: the OpenGL ES renderer draws the golden, the software renderer
// matches it on every target format. The 8-bit colour targets match on the colour channels within
// the rig's tolerance (a translucent software fill keeps the target's alpha where GL's blending
// writes one); the targets of fewer levels (L, RGB565, RGBA4444) match the golden packed by their
// own rule within one step. Probe pixels at a fill, a blend and each clip edge are worked out
// from the fill rules.
#include "core/media/qenImage.h"
#include "core/rendering/qenRenderBackendPixels.h"
#include "core/rendering/qenRendererSoftware.h"
#include "glue-linux/qenLinuxGlyphs.h"
#include "support/qenGLTestFixture.h"
#include "support/qenSharedScenes.h"
#include "support/qenSharedTextScenes.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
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

// Every pixel of the target against the golden packed by the target's own rule (the luminance
// targets: the plain mean (r + g + b)/3), field by field within one step.
template <class Pixel, class Semantic>
::testing::AssertionResult matchesPackedGolden(const char* name, const Image& image,
                                               const std::vector<Field>& fields) {
    using Rule = qen::RenderPixel<Pixel, Semantic>;
    RGBAPicture golden;
    if (!qen::test::readGolden(name, golden))
        return ::testing::AssertionFailure() << "no golden " << name;
    if (golden.width != image.m_planeSize[0].x || golden.height != image.m_planeSize[0].y)
        return ::testing::AssertionFailure()
               << "the golden " << name << " is " << golden.width << " x " << golden.height;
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
        return ::testing::AssertionFailure()
               << outside << " fields more than one step from the golden " << name;
    return ::testing::AssertionSuccess();
}

TEST_F(BothRenderersSoftware, BothFillsOnTheTargetsOfFewerLevels) {
    // The colour fields only: alpha is not compared.
    EXPECT_TRUE(
        (matchesPackedGolden<unsigned char, qen::SemanticL>("both_fills", *drawSoftware(201), {{0, 255}})));
    EXPECT_TRUE((matchesPackedGolden<qen::RGB565, qen::SemanticRGB>("both_fills", *drawSoftware(206),
                                                                    {{11, 31}, {5, 63}, {0, 31}})));
    EXPECT_TRUE((matchesPackedGolden<qen::RGBA4444, qen::SemanticRGBA>("both_fills", *drawSoftware(207),
                                                                       {{12, 15}, {8, 15}, {4, 15}})));
}

// The luminance byte of an L or LA target (pixel bytes 1 or 2) against the golden's plain mean
// (r + g + b)/3, under the rig's rule for the colour goldens: every pixel within 2, except at
// most 0.5 % of them within 16 (anti-aliased glyph edges).
::testing::AssertionResult matchesGoldenLuminance(const char* name, const Image& image, int pixelBytes) {
    RGBAPicture golden;
    if (!qen::test::readGolden(name, golden))
        return ::testing::AssertionFailure() << "no golden " << name;
    if (golden.width != image.m_planeSize[0].x || golden.height != image.m_planeSize[0].y)
        return ::testing::AssertionFailure()
               << "the golden " << name << " is " << golden.width << " x " << golden.height;
    RGBAPicture mean(golden.width, golden.height);
    RGBAPicture drawn(golden.width, golden.height);
    for (int y = 0; y < golden.height; ++y)
        for (int x = 0; x < golden.width; ++x) {
            const unsigned char* g = golden.at(x, y);
            mean.at(x, y)[0] = static_cast<unsigned char>(byteOf((g[0] + g[1] + g[2]) / (3 * 255.0)));
            drawn.at(x, y)[0] = image.m_planeData[0][y * image.m_planeRowBytes[0] + x * pixelBytes];
        }
    const qen::test::PictureDifference difference = qen::test::comparePictures(mean, drawn, 2, 1);
    const size_t allowed = size_t(golden.width) * size_t(golden.height) / 200;
    if (difference.largest <= 16 && difference.pixelsOverStrict <= allowed)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << ": " << difference.pixelsOverStrict
                                         << " pixels more than 2 from the golden's mean (allowed " << allowed
                                         << "), largest difference " << difference.largest;
}

// A scene's golden against a target of one colour field or of fewer levels: L and LA (the
// luminance byte against the golden's plain mean), RGB565 (each field against the golden packed
// to 5-6-5 within one step).
::testing::AssertionResult matchesGoldenOnFewerLevels(const char* name, qen::FormatID format,
                                                      const Image& image) {
    switch (format) {
    case 201:
        return matchesGoldenLuminance(name, image, 1);
    case 202:
        return matchesGoldenLuminance(name, image, 2);
    case 206:
        return matchesPackedGolden<qen::RGB565, qen::SemanticRGB>(name, image, {{11, 31}, {5, 63}, {0, 31}});
    default:
        return ::testing::AssertionFailure() << "no packed comparison for format " << format;
    }
}

const qen::FormatID FewerLevelTargets[] = {201, 202, 206};

// --- textured copies ---

// The texel each probe samples, by the mapping's centre rule, and what the copy makes of it.
std::vector<Probe> bothTexturesProbes() {
    const RGBA background = opaque(Float4(0.1f, 0.2f, 0.3f, 1));
    const auto texel = [](int x, int y) {
        const qen::IVec4<int> t = qen::test::bothTexturesTexel(x, y);
        return RGBA{t.x, t.y, t.z, 255};
    };
    const auto tinted = [](const RGBA& c, const Float4& t) {
        return RGBA{byteOf(c[0] / 255.0 * t.x), byteOf(c[1] / 255.0 * t.y), byteOf(c[2] / 255.0 * t.z), 255};
    };
    const auto over = [](const RGBA& d, const RGBA& s, double a) {
        auto channel = [&](int i) { return byteOf((d[i] * (1 - a) + s[i] * a) / 255.0); };
        return RGBA{channel(0), channel(1), channel(2), d[3]};
    };
    const RGBA stripe = opaque(Float4(0.9f, 0.9f, 0.9f, 1));
    const RGBA orange = opaque(Float4(0.9f, 0.6f, 0.1f, 1));
    return {
        {"background", 2, 2, background},
        {"3x up, first texel", 8, 8, texel(0, 0)},
        {"3x up, texel (2, 5)", 8 + 7, 8 + 17, texel(2, 5)},
        {"3x up, last texel", 31, 31, texel(7, 7)},
        // Pixel (i, j) of the 1/3 copy samples texel (3i + 1, 3j + 1).
        {"1/3 down", 40 + 4, 8 + 9, RGBA{5 * 13, 5 * 28, 255 - 5 * 13, 255}},
        {"mirrored", 64, 8, texel(7, 0)},
        {"mirrored, last column", 87, 20, texel(0, 4)},
        {"beyond 0-1, clamped corner", 96, 8, texel(0, 0)},
        {"beyond 0-1, inside", 96 + 8 + 5, 8 + 8 + 9, texel(2, 4)},
        {"beyond 0-1, clamped far corner", 127, 39, texel(7, 7)},
        {"opaque tint", 136 + 4, 8 + 7, tinted(texel(1, 2), Float4(0.5f, 0.5f, 1, 1))},
        {"translucent tint", 168 + 4, 8 + 7, over(background, texel(1, 2), 0.5)},
        {"alpha ramp, alpha 0", 8, 48, background},
        {"alpha ramp over the stripe", 8 + 3 * 10, 60 - 1 + 2, stripe},
        {"alpha ramp, 1:1", 8 + 10, 66 + 1, over(stripe, RGBA{255, 60, 64, 255}, 170 / 255.0)},
        {"A8 mask over the stripe", 64 + 3 * 5 + 1, 48 + 3 * 5 + 1, over(stripe, orange, 8 * 10 / 255.0)},
        {"A8 mask, zero", 64, 48, background},
        {"LA source", 120 + 3 * 6 + 1, 48 + 3 * 2 + 1,
         over(background, RGBA{16 * 6 + 8, 16 * 6 + 8, 16 * 6 + 8, 255}, (16 * 2 + 8) / 255.0)},
    };
}

::testing::AssertionResult texturesProbesHold(const RGBAPicture& picture, int tolerance) {
    for (const Probe& probe : bothTexturesProbes()) {
        const RGBA actual = picture.pixel(probe.x, probe.y);
        if (qen::test::largestDifference(actual, probe.expected, 3) > tolerance)
            return ::testing::AssertionFailure() << probe.what << ": pixel (" << probe.x << ", " << probe.y
                                                 << ") is " << ::testing::PrintToString(actual)
                                                 << ", expected " << ::testing::PrintToString(probe.expected);
    }
    return ::testing::AssertionSuccess();
}

TEST_F(BothRenderersGL, BothTexturesGolden) {
    setTarget(qen::test::BothTexturesWidth, qen::test::BothTexturesHeight);
    context.bindTarget();
    const qen::test::BothTexturesSources sources = qen::test::makeBothTexturesSources(*renderer);
    qen::test::drawBothTextures(*renderer, sources);
    const RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("both_textures", picture));
    EXPECT_TRUE(texturesProbesHold(picture, 2));
}

// The software renderer's target after a scene.
SmartPointer<Image> softwareTarget(qen::FormatID format, int width, int height,
                                   const std::function<void(qen::RendererSoftware&)>& draw) {
    SmartPointer<Image> target(new Image(format, IVec2<int>(width, height)));
    std::memset(target->m_buffer.data(), 0x5A, target->m_buffer.length());
    qen::RendererSoftware renderer;
    renderer.setRenderTarget(target.get());
    draw(renderer);
    renderer.stop();
    return target;
}

// The software renderer's picture on an RGBA8888, BGRA8888, RGB888 or BGR888 target.
RGBAPicture softwarePicture(qen::FormatID format, int width, int height,
                            const std::function<void(qen::RendererSoftware&)>& draw) {
    const SmartPointer<Image> target = softwareTarget(format, width, height, draw);
    switch (format) {
    case 209:
        return asPicture<qen::IVec4<unsigned char>, qen::SemanticBGRA>(*target);
    case 203:
        return asPicture<qen::IVec3<unsigned char>, qen::SemanticRGB>(*target);
    case 210:
        return asPicture<qen::IVec3<unsigned char>, qen::SemanticBGR>(*target);
    default:
        return asPicture<qen::IVec4<unsigned char>, qen::SemanticRGBA>(*target);
    }
}

TEST_F(BothRenderersSoftware, BothTexturesOnTheColourTargets) {
    for (qen::FormatID format :
         {qen::FormatID(204), qen::FormatID(209), qen::FormatID(203), qen::FormatID(210)}) {
        SCOPED_TRACE(format);
        const RGBAPicture picture =
            softwarePicture(format, qen::test::BothTexturesWidth, qen::test::BothTexturesHeight,
                            [](qen::RendererSoftware& r) {
                                const qen::test::BothTexturesSources sources =
                                    qen::test::makeBothTexturesSources(r);
                                qen::test::drawBothTextures(r, sources);
                                r.stop();
                            });
        EXPECT_TRUE(qen::test::matchesGoldenColour("both_textures", picture));
        EXPECT_TRUE(texturesProbesHold(picture, 1));
    }
}

TEST_F(BothRenderersSoftware, BothTexturesOnTheTargetsOfFewerLevels) {
    for (qen::FormatID format : FewerLevelTargets) {
        SCOPED_TRACE(format);
        const SmartPointer<Image> target =
            softwareTarget(format, qen::test::BothTexturesWidth, qen::test::BothTexturesHeight,
                           [](qen::RendererSoftware& r) {
                               const qen::test::BothTexturesSources sources =
                                   qen::test::makeBothTexturesSources(r);
                               qen::test::drawBothTextures(r, sources);
                               r.stop();
                           });
        EXPECT_TRUE(matchesGoldenOnFewerLevels("both_textures", format, *target));
    }
}

// The GL orientation scene's picture: 4 × 2 texels, all different.
const unsigned char OrientationTexels[2][4][4] = {
    {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}},
    {{0, 255, 255, 255}, {255, 0, 255, 255}, {255, 255, 0, 255}, {0, 0, 0, 255}},
};

// The orientations that keep the picture's axes (0, 2, 4, 6) copy texel for texel as GL does. A
// quarter turn into the turned 2 × 4 box does not: its scale factors follow the destination's
// own axes (source width over destination width), so one destination column moves half a source
// row and one destination row two source columns; those cells are checked against that rule.
TEST_F(BothRenderersSoftware, OrientationsMatchGLWhereTheAxesAreKept) {
    const RGBAPicture picture = softwarePicture(204, 64, 8, [](qen::RendererSoftware& r) {
        Image image(204, {4, 2});
        std::memcpy(image.m_planeData[0], OrientationTexels, sizeof(OrientationTexels));
        SmartPointer<qen::Texture> texture = r.createTextureInternal();
        texture->uploadData(image);
        r.start();
        r.clearInternal(Float4(0.25f, 0.25f, 0.25f, 1));
        for (int orientation = 0; orientation < 8; ++orientation) {
            const bool turned = orientation % 2 == 1;
            const float x0 = float(orientation * 8 + 2);
            r.drawTextureInternal(
                texture.get(),
                qen::Rect{qen::Float2(x0, 2), qen::Float2(x0 + (turned ? 2 : 4), turned ? 6 : 4)},
                qen::Rect{qen::Float2(0, 0), qen::Float2(1, 1)}, orientation);
        }
        r.stop();
    });
    RGBAPicture golden;
    ASSERT_TRUE(qen::test::readGolden("gl_orientations", golden));
    ASSERT_EQ(golden.width, picture.width);
    for (int orientation = 0; orientation < 8; orientation += 2)
        for (int y = 0; y < 8; ++y)
            for (int x = orientation * 8; x < orientation * 8 + 8; ++x)
                ASSERT_EQ(qen::test::largestDifference(picture.pixel(x, y), golden.pixel(x, y), 3), 0)
                    << "orientation " << orientation << " pixel " << x << ", " << y;
    // Orientation 1, kx = 1/2 and ky = 1/4: A = (4 · 0.25, 2 · 0.875) = (1, 1.75), column step
    // B = (0, -0.5), row step C = (2, 0). Both columns read texel row 1 (y 1.75, then 1.25);
    // destination row j reads texel column 1 + 2j, clamped to 3.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 2; ++i) {
            const int column = std::min(2 * j + 1, 3);
            const int row = 1;
            const unsigned char* t = OrientationTexels[row][column];
            EXPECT_EQ(picture.pixel(8 + 2 + i, 2 + j), (RGBA{t[0], t[1], t[2], 255})) << i << ", " << j;
        }
}

// --- text ---

// The software renderer draws the text scenes as GL's goldens show them, on RGBA8888, BGRA8888,
// RGB888 and BGR888, and on L, LA and RGB565 as the golden reduced to their levels; glyphs are
// copied 1:1, so the nearest texel is the one GL's filter reads too. On an L target the text has
// the luminance of the same text drawn on RGBA8888.
class BothRenderersSoftwareText : public qen::test::SystemTest {
protected:
    void expectScene(const char* golden, const qen::test::TextScene& scene,
                     qen::SmartPointer<qen::TextActor> (*actorOf)(qen::System&)) {
        ASSERT_TRUE(qen::test::useSceneFonts(system())) << "no generated fonts in the build tree";
        auto draw = [&](qen::TextActor* actor) {
            return [&scene, actor](qen::RendererSoftware& r) {
                r.start();
                r.clearInternal(scene.background);
                actor->onRender(&r);
            };
        };
        for (qen::FormatID format :
             {qen::FormatID(204), qen::FormatID(209), qen::FormatID(203), qen::FormatID(210)}) {
            SCOPED_TRACE(format);
            SmartPointer<qen::TextActor> actor = actorOf(system());
            const RGBAPicture picture = softwarePicture(format, scene.width, scene.height, draw(actor.get()));
            EXPECT_TRUE(qen::test::matchesGoldenColour(golden, picture));
        }
        for (qen::FormatID format : FewerLevelTargets) {
            SCOPED_TRACE(format);
            SmartPointer<qen::TextActor> actor = actorOf(system());
            const SmartPointer<Image> target =
                softwareTarget(format, scene.width, scene.height, draw(actor.get()));
            EXPECT_TRUE(matchesGoldenOnFewerLevels(golden, format, *target));
        }

        SmartPointer<qen::TextActor> colourActor = actorOf(system());
        const RGBAPicture colour = softwarePicture(204, scene.width, scene.height, draw(colourActor.get()));
        SmartPointer<qen::TextActor> greyActor = actorOf(system());
        const SmartPointer<Image> grey =
            softwareTarget(201, scene.width, scene.height, draw(greyActor.get()));
        int outside = 0;
        for (int y = 0; y < scene.height; ++y)
            for (int x = 0; x < scene.width; ++x) {
                const RGBA c = colour.pixel(x, y);
                const int mean = byteOf((c[0] + c[1] + c[2]) / (3 * 255.0));
                const int drawn = grey->m_planeData[0][y * grey->m_planeRowBytes[0] + x];
                if (std::abs(drawn - mean) > 1 && ++outside <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << drawn << ", the mean " << mean;
            }
        EXPECT_EQ(outside, 0);
    }
};

TEST_F(BothRenderersSoftwareText, TextBasic) {
    expectScene("text_basic", qen::test::TextBasicScene, &qen::test::textBasicActor);
}

TEST_F(BothRenderersSoftwareText, TextWrap) {
    expectScene("text_wrap", qen::test::TextWrapScene, &qen::test::textWrapActor);
}

TEST_F(BothRenderersSoftwareText, TextRightToLeft) {
    qen::bindLinuxGlyphs(system());
    expectScene("text_rtl", qen::test::TextRtlScene, &qen::test::textRtlActor);
}

} // namespace qen_software_scenes_test
