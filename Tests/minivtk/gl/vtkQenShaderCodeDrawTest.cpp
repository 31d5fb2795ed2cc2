// The slice shaders drawing on llvmpipe: every pair compiles and links, and the pictures of each
// kind of slice match their goldens and values computed here from the level window: 16-bit
// ramps, the lookup's checkerboard and entry choice, colour with and without the lookup, the
// lit vertex shader's factor, and the shaders' own bilinear interpolation.
#include "core-kova/kovaDisplayLookupImage.h"
#include "minivtk/gl/vtkQenGLTest.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using qen::test::makeGreyImage;
using qen::test::makeImage;
using qen::test::matchesGolden;
using qen::test::RGBA;
using qen::test::RGBAPicture;
using qen::test::VtkGLTest;
using qen::test::windowPixel;

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// Every channel of the pixel at window (x, y) within 2 of the grey or colour.
void expectPixel(const RGBAPicture& picture, int x, int y, const std::array<double, 3>& rgb) {
    const RGBA pixel = windowPixel(picture, x, y);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(pixel[size_t(c)], rgb[size_t(c)], 2.0) << "channel " << c << " at " << x << "," << y;
}
void expectGrey(const RGBAPicture& picture, int x, int y, double grey) {
    expectPixel(picture, x, y, {grey, grey, grey});
}

// A lookup image whose two rows hold `row0` and `row1` of every entry, grey.
vtkSmartPointer<vtkImageData> lookupRows(int width, const std::function<int(int)>& row0,
                                         const std::function<int(int)>& row1) {
    return makeImage(width, 2, VTK_UNSIGNED_CHAR, 3,
                     [&](int x, int y, int) { return y == 0 ? row0(x) : row1(x); });
}

class ShaderCompileTest : public VtkGLTest {};

TEST_F(ShaderCompileTest, EveryModesShadersCompileLinkAndDraw) {
    scene->setImage(makeGreyImage(8, 8, [](int x, int y) { return 1000 * x + y; }));
    scene->setLookup(kova::MakeDisplayLookupImage({0.0f, 0.5f, 1.0f}));
    scene->setRange(0, 8000);
    for (int mode = 1; mode <= 10; ++mode) {
        for (const bool light : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << (light ? ", lit" : ""));
            ASSERT_TRUE(scene->install(mode, light));
            log->clear();
            draw();
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            ASSERT_NE(scene->program(), nullptr);
            EXPECT_TRUE(scene->program()->GetCompiled());
            EXPECT_EQ(vtkErrors(), 0);
        }
    }
}

class SlicePictureTest : public VtkGLTest {};

TEST_F(SlicePictureTest, MapsA16BitRampThroughTheLevelWindow) {
    // Column x holds 800 + 10x: black up to 1000 (x = 20), white from 1400 (x = 60).
    scene->setImage(makeGreyImage(64, 64, [](int x, int) { return 800 + 10 * x; }));
    scene->setRange(1000, 1400);
    const auto picture = chooseAndDraw();
    EXPECT_EQ(scene->installedMode, 4);
    EXPECT_TRUE(matchesGolden("kova_ramp", picture));
    for (int x = 0; x < 64; ++x) {
        SCOPED_TRACE(x);
        for (const int y : {0, 31, 63})
            expectGrey(picture, x, y, 255.0 * clamp01((800.0 + 10 * x - 1000) / 400));
    }
    expectGrey(picture, 20, 7, 0);
    expectGrey(picture, 60, 7, 255);
}

TEST_F(SlicePictureTest, ReconstructsTheEnds0f16Bits) {
    scene->setImage(makeGreyImage(64, 64, [](int x, int) { return x < 32 ? 0 : 65535; }));
    scene->setRange(0, 65535);
    const auto picture = chooseAndDraw();
    expectGrey(picture, 5, 5, 0);
    expectGrey(picture, 40, 5, 255);
    // A window at the top of the range still separates its last two values.
    scene->setImage(makeGreyImage(64, 64, [](int x, int) { return x < 32 ? 65534 : 65535; }));
    scene->setRange(65534, 65535);
    const auto top = chooseAndDraw();
    expectGrey(top, 5, 5, 0);
    expectGrey(top, 40, 5, 255);
}

TEST_F(SlicePictureTest, AlternatesTheLookupsRowsInACheckerboard) {
    scene->setImage(makeGreyImage(64, 64, [](int x, int y) { return 64 * y + x; }));
    scene->setRange(0, 4095);
    scene->setLookup(lookupRows(
        4096, [](int) { return 40; }, [](int) { return 200; }));
    const auto picture = chooseAndDraw();
    EXPECT_EQ(scene->installedMode, 9);
    EXPECT_TRUE(matchesGolden("kova_lookup_checkerboard", picture));
    size_t wrong = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x)
            wrong += std::abs(windowPixel(picture, x, y)[1] - ((x + y) % 2 == 0 ? 200 : 40)) > 2;
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(SlicePictureTest, SelectsTheLookupEntryOfTheLevel) {
    // Range 0..4095 makes l = v/4095, so value v selects entry ⌊4095·l + 0.5⌋ = v; neighbouring
    // entries differ by 97 levels of grey, and values beyond the range take the end entries.
    const auto entryGrey = [](int i) { return (i * 97) % 256; };
    scene->setLookup(lookupRows(4096, entryGrey, entryGrey));
    const int values[] = {0, 1, 2, 819, 2048, 3000, 4093, 4094, 4095, 5000, 65535};
    const int entries[] = {0, 1, 2, 819, 2048, 3000, 4093, 4094, 4095, 4095, 4095};
    scene->setImage(makeGreyImage(64, 64, [&](int x, int) { return values[std::min(x / 5, 10)]; }));
    scene->setRange(0, 4095);
    auto picture = chooseAndDraw();
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(values[i]);
        expectGrey(picture, 5 * i + 2, 10, entryGrey(entries[i]));
    }
    // l = 0.2 selects entry 819 under any range.
    scene->setImage(makeGreyImage(64, 64, [](int, int) { return 1200; }));
    scene->setRange(1000, 2000);
    picture = chooseAndDraw();
    expectGrey(picture, 30, 30, entryGrey(819));
    // Values below the range take the first entry.
    scene->setRange(1300, 2000);
    picture = chooseAndDraw();
    expectGrey(picture, 30, 30, entryGrey(0));
}

// Colour test image: red across, green up, blue in blocks.
int colourByte(int x, int y, int c) {
    return c == 0 ? 4 * x + 2 : c == 1 ? 4 * y + 1 : ((x / 16 + y / 16) % 4) * 85;
}

TEST_F(SlicePictureTest, PassesColourThroughOrMapsEachChannel) {
    scene->setImage(makeImage(64, 64, VTK_UNSIGNED_CHAR, 3, colourByte));
    scene->setRange(0, 255);
    auto picture = chooseAndDraw();
    EXPECT_EQ(scene->texture->RenderMode, 5);
    size_t wrong = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const RGBA pixel = windowPixel(picture, x, y);
            for (int c = 0; c < 3; ++c)
                wrong += std::abs(pixel[size_t(c)] - colourByte(x, y, c)) > 1;
        }
    }
    EXPECT_EQ(wrong, 0u);

    scene->setRange(50, 200);
    picture = chooseAndDraw();
    EXPECT_TRUE(matchesGolden("kova_rgb", picture));
    for (int y = 3; y < 64; y += 10) {
        for (int x = 1; x < 64; x += 7) {
            std::array<double, 3> expected;
            for (int c = 0; c < 3; ++c)
                expected[size_t(c)] = 255.0 * clamp01((colourByte(x, y, c) - 50.0) / 150.0);
            expectPixel(picture, x, y, expected);
        }
    }
}

TEST_F(SlicePictureTest, MapsTheLumaOfColourThroughTheLookup) {
    // A gamma-like lookup: smooth, so the luma's rounding cannot jump far.
    std::vector<float> entries(4096);
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = float(std::pow(double(i) / 4095.0, 0.5));
    const auto lookup = kova::MakeDisplayLookupImage(entries);
    scene->setLookup(lookup);
    scene->setImage(makeImage(64, 64, VTK_UNSIGNED_CHAR, 4,
                              [](int x, int y, int c) { return c == 3 ? 255 : colourByte(x, y, c); }));
    scene->setRange(20, 230);
    const auto picture = chooseAndDraw();
    EXPECT_EQ(scene->installedMode, 10);
    EXPECT_TRUE(matchesGolden("kova_ycgco", picture));
    for (int y = 2; y < 64; y += 9) {
        for (int x = 0; x < 64; x += 5) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            double rgb[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = clamp01((colourByte(x, y, c) - 20.0) / 210.0);
            const double luma = 0.25 * rgb[0] + 0.5 * rgb[1] + 0.25 * rgb[2];
            const double cg = -0.25 * rgb[0] + 0.5 * rgb[1] - 0.25 * rgb[2];
            const double co = 0.5 * rgb[0] - 0.5 * rgb[2];
            // The row of this pixel in the checkerboard, the entry of the luma.
            const int row = (x + y) % 2 == 0 ? 1 : 0;
            const int entry = int(std::floor(4095.0 * luma + 0.5));
            const double mapped =
                *static_cast<const unsigned char*>(lookup->GetScalarPointer(entry, row, 0)) / 255.0;
            expectPixel(picture, x, y,
                        {255.0 * clamp01(mapped - cg + co), 255.0 * clamp01(mapped + cg),
                         255.0 * clamp01(mapped - cg - co)});
        }
    }
}

TEST_F(SlicePictureTest, ShadesPlanesByTheirAngleToTheViewer) {
    scene->setImage(makeGreyImage(64, 64, [](int, int) { return 1400; }));
    scene->setRange(1000, 1400);
    scene->chooseShaders(true);
    auto picture = draw();
    expectGrey(picture, 32, 32, 255);
    expectGrey(picture, 3, 60, 255);
    // Tilted by 60° about the horizontal axis: |n.z| = 0.5, factor 0.8·0.5 + 0.2 = 0.6.
    scene->actor->RotateX(60.0);
    picture = draw();
    EXPECT_TRUE(matchesGolden("kova_lit", picture));
    expectGrey(picture, 32, 32, 0.6 * 255);
    expectGrey(picture, 5, 20, 0.6 * 255);
    // Half the height remains; the background shows above and below.
    expectPixel(picture, 32, 2, {0, 0, 255});
    expectPixel(picture, 32, 61, {0, 0, 255});
}

TEST_F(SlicePictureTest, InterpolatesBilinearlyInTheShader) {
    // Texels (0,0) 1000, (1,0) 1400, (0,1) 1300, (1,1) 1100, magnified 32 times.
    const int corner[2][2] = {{1000, 1400}, {1300, 1100}};
    scene->setImage(makeGreyImage(2, 2, [&](int x, int y) { return corner[y][x]; }));
    scene->setRange(1000, 1400);
    scene->texture->InterpolateOn();
    const auto picture = chooseAndDraw();
    EXPECT_EQ(scene->texture->RenderMode, 3);
    EXPECT_TRUE(matchesGolden("kova_bilinear", picture));

    // Reference: bilinear between texel centres, edge texels held beyond them.
    const auto sample = [&](int px, int py) {
        const double u = (px + 0.5) / 32.0 - 0.5;
        const double v = (py + 0.5) / 32.0 - 0.5;
        const auto texel = [&](int i, int j) {
            return double(corner[std::clamp(j, 0, 1)][std::clamp(i, 0, 1)]);
        };
        const int i = int(std::floor(u));
        const int j = int(std::floor(v));
        const double fu = u - i;
        const double fv = v - j;
        const double value = (texel(i, j) * (1 - fv) + texel(i, j + 1) * fv) * (1 - fu) +
                             (texel(i + 1, j) * (1 - fv) + texel(i + 1, j + 1) * fv) * fu;
        return 255.0 * clamp01((value - 1000) / 400);
    };
    size_t wrong = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x)
            wrong += std::abs(windowPixel(picture, x, y)[0] - sample(x, y)) > 2;
    }
    EXPECT_EQ(wrong, 0u);

    // The hardware's linear filter, which low precision falls back to, draws the same.
    openScene(64, 64);
    scene->setImage(makeGreyImage(2, 2, [&](int x, int y) { return corner[y][x]; }));
    scene->setRange(1000, 1400);
    scene->texture->InterpolateOn();
    scene->texture->OverridePrecisionBits(16);
    const auto linear = chooseAndDraw();
    EXPECT_EQ(scene->texture->RenderMode, 4);
    EXPECT_EQ(qen::test::comparePictures(picture, linear, 2).pixelsOverStrict, 0u);
}

} // namespace
