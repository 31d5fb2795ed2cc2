// qen::Image texture optimisation: the lossless and lossy choices of texture format with their
// tolerances, intensity to alpha, and the gamma correction of alpha against its published
// table; every refusal leaves the destination untouched.
#include "core/media/qenImage.h"

#include "support/qenImageFixtures.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qen::FormatID;
using qen::Image;
using qen::IVec2;
using qen::test::Bytes;

// Selects which of the three conversions a row of the table calls; the switch in the first test
// maps each value to its method.
enum Method { Lossless, Lossy, IntensityToAlpha };

// One uniform source picture and what must come of it. A result of 0 means the destination must be
// left alone, so to and expected are unused then. An empty expected with a result of 1 means that
// no single pixel value describes the result.
struct Row {
    const char* name;
    Method method;
    FormatID from;
    Bytes pixel;    // every source pixel
    Bytes oddPixel; // when not empty, the pixel at (3, 2) instead
    int result;
    FormatID to;      // the result's format when the result is 1
    Bytes expected;   // every result pixel (unless the result is dithered)
    const char* line; // the one line logged, if any
};

// Lossless rows need exact equality; lossy rows allow a difference of 8. {100, 108, 104} spans 8
// and becomes its mean 104, while 109 in place of 108 is too far from grey. Alpha 247 counts as
// opaque and 246 does not; likewise 247 is near white and 246 is not. Means round down: (10 + 12 +
// 18) / 3 = 13, and (200 + 100 + 1) / 3 = 100.
const Row rows[] = {
    {"white with partial alpha is a mask",
     Lossless,
     204,
     {255, 255, 255, 100},
     {255, 255, 255, 0},
     1,
     205,
     {},
     nullptr},
    {"one pixel off white and not opaque",
     Lossless,
     204,
     {255, 255, 255, 100},
     {254, 255, 255, 100},
     0,
     0,
     {},
     nullptr},
    {"grey and opaque", Lossless, 204, {50, 50, 50, 255}, {}, 1, 201, {50}, nullptr},
    {"grey BGRA8, opaque", Lossless, 209, {60, 60, 60, 255}, {}, 1, 201, {60}, nullptr},
    {"grey, not white, not opaque", Lossless, 204, {50, 50, 50, 10}, {}, 1, 202, {50, 10}, nullptr},
    {"coloured and opaque", Lossless, 204, {1, 2, 3, 255}, {}, 1, 203, {1, 2, 3}, nullptr},
    {"coloured BGRA8 and opaque, swapped", Lossless, 209, {1, 2, 3, 255}, {}, 1, 203, {3, 2, 1}, nullptr},
    {"coloured and not opaque", Lossless, 204, {1, 2, 3, 254}, {}, 0, 0, {}, nullptr},
    {"grey RGB8", Lossless, 203, {9, 9, 9}, {}, 1, 201, {9}, nullptr},
    {"grey BGR8", Lossless, 210, {8, 8, 8}, {}, 1, 201, {8}, nullptr},
    {"coloured RGB8", Lossless, 203, {9, 9, 10}, {}, 0, 0, {}, nullptr},
    {"L8 is not handled", Lossless, 201, {9}, {}, 0, 0, {}, nullptr},
    {"near grey, near opaque", Lossy, 204, {100, 108, 104, 247}, {}, 1, 201, {104}, nullptr},
    {"one pixel too far from grey",
     Lossy,
     204,
     {100, 108, 104, 247},
     {100, 109, 104, 255},
     1,
     207,
     {},
     nullptr},
    {"near white with low alpha", Lossy, 204, {250, 247, 249, 10}, {}, 1, 205, {10}, nullptr},
    {"grey with low alpha, not near white", Lossy, 204, {246, 246, 246, 10}, {}, 1, 202, {246, 10}, nullptr},
    {"alpha 246 is not near opaque", Lossy, 209, {240, 240, 240, 246}, {}, 1, 202, {240, 246}, nullptr},
    {"near grey RGB8", Lossy, 203, {10, 12, 18}, {}, 1, 201, {13}, nullptr},
    {"coloured BGR8", Lossy, 210, {0, 0, 255}, {}, 1, 206, {}, nullptr},
    {"A8 is not handled", Lossy, 205, {9}, {}, 0, 0, {}, nullptr},
    {"RGBA8 ignores alpha", IntensityToAlpha, 204, {10, 20, 31, 0}, {}, 1, 205, {20}, nullptr},
    {"RGB8 mean", IntensityToAlpha, 203, {1, 1, 2}, {}, 1, 205, {1}, nullptr},
    {"BGR8 mean", IntensityToAlpha, 210, {200, 100, 1}, {}, 1, 205, {100}, nullptr},
    {"L8 luminance", IntensityToAlpha, 201, {77}, {}, 1, 205, {77}, nullptr},
    {"BGRA8 is not handled",
     IntensityToAlpha,
     209,
     {1, 2, 3, 4},
     {},
     0,
     0,
     {},
     "UNKNOWN IMAGE FORMAT FOR CONVERSION: 209"},
};

TEST(ImageOptimizeTest, ChoosesTheSmallestSufficientFormat) {
    // The odd pixel goes to (3, 2), so the picture needs at least 4 columns and 3 rows. That puts
    // it in the last row, where a scan that stops early would miss it.
    const IVec2<int> size(5, 3);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Image source(row.from, size);
        qen::test::fillUniform(source, {row.pixel});
        // Overwrites one pixel after the uniform fill. The length of oddPixel doubles as the bytes
        // per pixel of the source format, so it must have as many bytes as pixel.
        if (!row.oddPixel.empty())
            std::copy(row.oddPixel.begin(), row.oddPixel.end(),
                      source.m_planeData[0] + 2 * source.m_planeRowBytes[0] + 3 * row.oddPixel.size());
        // No row gives 210 as its result, so a destination that was not replaced cannot pass for a
        // converted one, and a refused call can be checked against this 2x2 picture.
        Image destination(210, {2, 2});
        qen::test::fillUniform(destination, {{5, 6, 7}});

        qen::test::LogCapture log;
        int result = 0;
        switch (row.method) {
        case Lossless:
            result = destination.optimizeLosslessForTextureFrom(source);
            break;
        case Lossy:
            result = destination.optimizeLossyForTextureFrom(source);
            break;
        case IntensityToAlpha:
            result = destination.convertIntensityToAlphaFrom(source);
            break;
        }
        const std::vector<std::string> lines = log.lines();
        EXPECT_EQ(result, row.result);
        // Most refusals are silent; a row expects a log line just for the format that
        // convertIntensityToAlphaFrom does not handle.
        if (row.line) {
            EXPECT_EQ(lines, std::vector<std::string>{row.line});
        } else {
            EXPECT_TRUE(lines.empty()) << log.text();
        }
        if (!result) {
            EXPECT_EQ(destination.getImageFormat(), 210);
            EXPECT_EQ(destination.m_planeSize[0], IVec2<int>(2, 2));
            EXPECT_EQ(qen::test::planeBytes(destination, 0), qen::test::repeated(destination, 0, {5, 6, 7}));
            continue;
        }
        EXPECT_EQ(destination.getImageFormat(), row.to);
        EXPECT_EQ(destination.m_planeSize[0], size);
        // A row with an odd pixel has no uniform result, so its bytes are not compared here.
        if (!row.expected.empty() && row.oddPixel.empty()) {
            EXPECT_EQ(qen::test::planeBytes(destination, 0),
                      qen::test::repeated(destination, 0, row.expected));
        }
        // The packed 16-bit results depend on the dithering, so no bytes are listed for them. They
        // must equal what convertFrom makes of the same source at the same size, which ties the
        // optimiser to that conversion.
        if (row.to == 206 || row.to == 207) {
            // Dithered through the conversion into that format.
            Image converted(row.to, size);
            ASSERT_EQ(converted.convertFrom(source), 1);
            EXPECT_EQ(qen::test::planeBytes(destination, 0), qen::test::planeBytes(converted, 0));
        }
    }
}

TEST(ImageOptimizeTest, MasksKeepEveryAlphaValue) {
    Image source(204, {4, 4});
    for (int i = 0; i < 16; ++i) {
        // Indexing with 4 * i across all 16 pixels relies on rows of four RGBA8 pixels being
        // stored without padding; the mask is read the same way below.
        unsigned char* pixel = source.m_planeData[0] + 4 * i;
        pixel[0] = pixel[1] = pixel[2] = 255;
        // Alpha runs from 0 to 240 in steps of 16. All pixels are pure white, so alpha is the only
        // information, and the mask must carry each value over unchanged.
        pixel[3] = static_cast<unsigned char>(i * 16);
    }
    Image mask;
    ASSERT_EQ(mask.optimizeLosslessForTextureFrom(source), 1);
    ASSERT_EQ(mask.getImageFormat(), 205);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(mask.m_planeData[0][i], i * 16);
}

// With no pixels to look at, both optimisers must give the same format as for grey, opaque
// pictures. The destinations start as 2x2 in 204, so success also means that the old format and
// size were replaced.
TEST(ImageOptimizeTest, AnEmptySourceGivesAnEmptyL8Image) {
    for (const FormatID format : {203, 204, 209, 210}) {
        SCOPED_TRACE(format);
        const Image source(format, {0, 0});
        Image lossless(204, {2, 2});
        Image lossy(204, {2, 2});
        EXPECT_EQ(lossless.optimizeLosslessForTextureFrom(source), 1);
        EXPECT_EQ(lossy.optimizeLossyForTextureFrom(source), 1);
        for (const Image* image : {&lossless, &lossy}) {
            EXPECT_EQ(image->getImageFormat(), 201);
            EXPECT_EQ(image->m_planeSize[0], IVec2<int>(0, 0));
        }
    }
}

// Source and destination are the same object, so the pixels must be read before the buffer they
// sit in is replaced. The swapped bytes {3, 2, 1} show that the original BGRA8 values were used.
TEST(ImageOptimizeTest, AnImageOptimisesIntoItself) {
    Image image(209, {3, 3});
    qen::test::fillUniform(image, {{1, 2, 3, 255}});
    ASSERT_EQ(image.optimizeLosslessForTextureFrom(image), 1);
    EXPECT_EQ(image.getImageFormat(), 203);
    EXPECT_EQ(qen::test::planeBytes(image, 0), qen::test::repeated(image, 0, {3, 2, 1}));
}

TEST(ImageOptimizeTest, GammaCorrectionLowersPartialAlpha) {
    // The table's published values.
    const Bytes alpha = {0, 1, 64, 128, 192, 254, 255};
    const Bytes corrected = {0, 1, 35, 77, 132, 243, 255};
    // The cast is needed because braces do not allow narrowing from size_t to int. One row of
    // seven pixels lets the tests index by pixel without a row step.
    Image mask(205, {int(alpha.size()), 1});
    std::copy(alpha.begin(), alpha.end(), mask.m_planeData[0]);
    ASSERT_EQ(mask.approxGammaCorrectAlpha(), 1);
    EXPECT_EQ(qen::test::planeBytes(mask, 0), corrected);

    // Only the alpha bytes of LA8 and RGBA8 change.
    Image greyAlpha(202, {int(alpha.size()), 1});
    Image rgba(204, {int(alpha.size()), 1});
    for (size_t i = 0; i < alpha.size(); ++i) {
        // The grey and colour bytes are 128 on purpose: the table turns 128 into 77, so correcting
        // a colour byte by mistake would show.
        greyAlpha.m_planeData[0][2 * i] = 128;
        greyAlpha.m_planeData[0][2 * i + 1] = alpha[i];
        unsigned char* pixel = rgba.m_planeData[0] + 4 * i;
        pixel[0] = pixel[1] = pixel[2] = 128;
        pixel[3] = alpha[i];
    }
    ASSERT_EQ(greyAlpha.approxGammaCorrectAlpha(), 1);
    ASSERT_EQ(rgba.approxGammaCorrectAlpha(), 1);
    for (size_t i = 0; i < alpha.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(greyAlpha.m_planeData[0][2 * i], 128);
        EXPECT_EQ(greyAlpha.m_planeData[0][2 * i + 1], corrected[i]);
        EXPECT_EQ(Bytes(rgba.m_planeData[0] + 4 * i, rgba.m_planeData[0] + 4 * i + 4),
                  (Bytes{128, 128, 128, corrected[i]}));
    }

    // RGB8 has no alpha to correct, so the call must return 0 and leave the colours as they are.
    Image rgb(203, {2, 2});
    qen::test::fillUniform(rgb, {{128, 64, 32}});
    EXPECT_EQ(rgb.approxGammaCorrectAlpha(), 0);
    EXPECT_EQ(qen::test::planeBytes(rgb, 0), qen::test::repeated(rgb, 0, {128, 64, 32}));
}

} // namespace
