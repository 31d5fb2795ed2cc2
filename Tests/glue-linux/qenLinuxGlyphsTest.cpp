// qen::LinuxGlyphs: the face size matched to a bitmap font's x-height and cap height (checked
// against a closed form and against the glyphs FreeType draws at that size, for a face with the
// heights in its OS/2 table and one without), the baseline it reports, the glyph images (RGBA8,
// white, coverage in alpha, baseline on the reported row, the fallback face for what the first
// lacks, refusal of what neither has), the face paths, and a picture of platform glyphs drawn
// beside a generated bitmap font's own on one baseline.
#include "glue-linux/qenLinuxGlyphs.h"

#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/media/qenImage.h"
#include "core/rendering/qenBitmapFont.h"
#include "support/qenGLTestFixture.h"
#include "support/qenLogLines.h"
#include "support/qenSystemFixture.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

namespace {

using qen::IVec2;
using qen::LinuxGlyphs;
using Metrics = IVec2<unsigned>;

constexpr qen::FormatID RGBA8 = 204;
const char* const Liberation = qen::LinuxDefaultGlyphFace;
const char* const DejaVu = qen::LinuxDefaultFallbackGlyphFace;

// A face opened by the test itself, to measure what FreeType draws at a size.
class ReferenceFace {
public:
    explicit ReferenceFace(const char* path) {
        FT_Init_FreeType(&m_library);
        if (FT_New_Face(m_library, path, 0, &m_face))
            m_face = nullptr;
    }
    ~ReferenceFace() {
        if (m_face)
            FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }
    ReferenceFace(const ReferenceFace&) = delete;
    ReferenceFace& operator=(const ReferenceFace&) = delete;

    bool valid() const { return m_face != nullptr; }
    // Glyph slot after rendering the code point at `size` pixels.
    FT_GlyphSlot render(unsigned codePoint, float size) {
        FT_Set_Char_Size(m_face, 0, FT_F26Dot6(std::lround(size * 64)), 72, 72);
        if (FT_Load_Char(m_face, codePoint, FT_LOAD_RENDER))
            return nullptr;
        return m_face->glyph;
    }
    float ascenderPerSize() const { return float(m_face->ascender) / float(m_face->units_per_EM); }
    float lineHeightPerSize() const {
        return float(m_face->ascender - m_face->descender) / float(m_face->units_per_EM);
    }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

// The rows of an image whose alpha exceeds `threshold`: first and last, (-1, -1) without ink.
IVec2<int> inkRows(const qen::Image& image, int threshold) {
    IVec2<int> rows(-1, -1);
    for (int y = 0; y < image.m_planeSize[0].y; ++y)
        for (int x = 0; x < image.m_planeSize[0].x; ++x)
            if (image.m_planeData[0][y * image.m_planeRowBytes[0] + 4 * x + 3] > threshold) {
                if (rows.x < 0)
                    rows.x = y;
                rows.y = y;
            }
    return rows;
}

TEST(LinuxGlyphSizeTest, NearestSixteenthOfAPixelToBothHeights) {
    // The cost is a parabola in the size: the best size is the sixteenth nearest to its vertex
    // (x·a + c·b) / (a² + b²), the smaller one when the vertex lies halfway, kept to 4…63.9375.
    const auto expected = [](float a, float b, const Metrics& m) {
        const double vertex = (double(m.x) * a + double(m.y) * b) / (double(a) * a + double(b) * b);
        const double sixteenths = std::ceil(vertex * 16 - 0.5);
        return float(std::clamp(sixteenths, 64.0, 1023.0) / 16);
    };
    struct Row {
        float xPerSize, capPerSize;
        Metrics metrics;
    };
    const Row rows[] = {
        {0.528f, 0.688f, {11, 14}}, {0.528f, 0.688f, {5, 7}}, {0.528f, 0.688f, {22, 29}},
        {0.55f, 0.73f, {9, 13}},    {0.5f, 0.7f, {30, 20}},   {1.0f, 1.0f, {10, 10}},
        {32.0f, 0.0f, {321, 0}},  // the vertex 10.03125 lies halfway between 10 and 10.0625
        {0.5f, 0.7f, {0, 0}},     // below the smallest size
        {0.5f, 0.7f, {500, 700}}, // above the largest
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.metrics.x << ", " << row.metrics.y);
        EXPECT_EQ(qen::internal::matchGlyphSize(row.xPerSize, row.capPerSize, row.metrics),
                  expected(row.xPerSize, row.capPerSize, row.metrics));
    }
    EXPECT_EQ(qen::internal::matchGlyphSize(32.0f, 0.0f, {321, 0}), 10.0f);
    EXPECT_EQ(qen::internal::matchGlyphSize(0.5f, 0.7f, {0, 0}), 4.0f);
    EXPECT_EQ(qen::internal::matchGlyphSize(0.5f, 0.7f, {500, 700}), 63.9375f);
}

TEST(LinuxGlyphSizeTest, MatchedSizeDrawsTheFontsHeights) {
    // Liberation Sans carries its heights in its OS/2 table, DejaVu Sans does not (they are
    // measured from its outlines).
    for (const char* path : {Liberation, DejaVu}) {
        SCOPED_TRACE(path);
        LinuxGlyphs glyphs(path, nullptr);
        ReferenceFace reference(path);
        ASSERT_TRUE(reference.valid());
        for (const Metrics metrics : {Metrics(7, 10), Metrics(11, 15), Metrics(22, 30)}) {
            SCOPED_TRACE(::testing::Message() << metrics.x << ", " << metrics.y);
            const float size = glyphs.matchSize(metrics);
            EXPECT_GE(size, 4.0f);
            EXPECT_EQ(size * 16, std::floor(size * 16));
            FT_GlyphSlot x = reference.render('x', size);
            ASSERT_NE(x, nullptr);
            EXPECT_NEAR(double(x->bitmap.rows), metrics.x, 1.0);
            FT_GlyphSlot h = reference.render('H', size);
            ASSERT_NE(h, nullptr);
            EXPECT_NEAR(double(h->bitmap.rows), metrics.y, 1.0);
        }
    }
}

TEST(LinuxGlyphSizeTest, EachMetricsIsMatchedOnce) {
    LinuxGlyphs glyphs(Liberation, DejaVu);
    EXPECT_EQ(glyphs.matchedMetricsCount(), 0u);
    const float size = glyphs.matchSize({11, 15});
    glyphs.getGlyphBase({11, 15});
    qen::Image image;
    glyphs.generateGlyph({11, 15}, 'a', image);
    EXPECT_EQ(glyphs.matchSize({11, 15}), size);
    EXPECT_EQ(glyphs.matchedMetricsCount(), 1u);
    glyphs.getGlyphBase({15, 11});
    EXPECT_EQ(glyphs.matchedMetricsCount(), 2u);
}

TEST(LinuxGlyphBaseTest, IsTheMatchedAscenderRoundedUp) {
    LinuxGlyphs glyphs(Liberation, DejaVu);
    ReferenceFace reference(Liberation);
    for (const Metrics metrics : {Metrics(0, 0), Metrics(7, 10), Metrics(11, 15), Metrics(40, 52)}) {
        const float size = glyphs.matchSize(metrics);
        const float base = glyphs.getGlyphBase(metrics);
        EXPECT_EQ(base, std::ceil(size * reference.ascenderPerSize())) << size;
    }
}

TEST(LinuxGlyphImageTest, WhiteGlyphWithItsBaselineOnTheReportedRow) {
    LinuxGlyphs glyphs(Liberation, DejaVu);
    ReferenceFace liberation(Liberation);
    ReferenceFace dejaVu(DejaVu);
    const Metrics metrics(11, 15);
    const float size = glyphs.matchSize(metrics);
    const int base = int(glyphs.getGlyphBase(metrics));
    ASSERT_GT(base, 15);
    struct Row {
        unsigned codePoint;
        bool fallback;   // only DejaVu Sans has it
        bool descends;   // ink below the baseline
        bool flatBottom; // its lowest ink row is a full row on the baseline
    };
    const Row rows[] = {
        {'H', false, false, true},   {'x', false, false, false},
        {'g', false, true, false},   {0x3A9, false, false, true}, // Greek capital omega
        {0x5D0, false, false, true},                              // Hebrew alef
        {0x531, true, false, false},                              // Armenian capital ayb
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "U+" << std::hex << row.codePoint);
        qen::Image image;
        ASSERT_TRUE(glyphs.generateGlyph(metrics, row.codePoint, image));
        ReferenceFace& reference = row.fallback ? dejaVu : liberation;
        FT_GlyphSlot slot = reference.render(row.codePoint, size);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(image.getImageFormat(), RGBA8);
        EXPECT_EQ(image.m_planeSize[0].x, std::max(int(slot->advance.x >> 6), 1));
        EXPECT_EQ(image.m_planeSize[0].y, int(size * liberation.lineHeightPerSize()) + 1);

        // White everywhere; the coverage is the alpha alone, as much of it as FreeType draws.
        long alphaSum = 0;
        for (int y = 0; y < image.m_planeSize[0].y; ++y)
            for (int x = 0; x < image.m_planeSize[0].x; ++x) {
                const unsigned char* p = image.m_planeData[0] + y * image.m_planeRowBytes[0] + 4 * x;
                ASSERT_EQ(p[0] + p[1] + p[2], 3 * 255);
                alphaSum += p[3];
            }
        long referenceSum = 0;
        for (unsigned i = 0; i < slot->bitmap.rows * unsigned(slot->bitmap.pitch); ++i)
            referenceSum += slot->bitmap.buffer[i];
        EXPECT_GT(alphaSum, 0);
        EXPECT_NEAR(double(alphaSum), double(referenceSum), double(referenceSum) * 0.02);

        // The baseline is the row `base`: the glyph stands on the row above it.
        const IVec2<int> ink = inkRows(image, 128);
        if (row.descends) {
            EXPECT_GT(ink.y, base);
        } else {
            EXPECT_EQ(ink.y, base - 1);
        }
        if (row.flatBottom) {
            EXPECT_EQ(inkRows(image, 16).y, base - 1);
        }
        const IVec2<int> anyInk = inkRows(image, 0);
        EXPECT_NEAR(double(anyInk.y - anyInk.x + 1), double(slot->bitmap.rows), 1.0);
    }
}

TEST(LinuxGlyphImageTest, RefusesWhatNoFaceHas) {
    LinuxGlyphs glyphs(Liberation, DejaVu);
    qen::Image image(RGBA8, {3, 3});
    for (unsigned codePoint : {0x4E00u, 0xE000u, 0x10FFFFu, 0x110000u}) {
        EXPECT_FALSE(glyphs.generateGlyph({11, 15}, codePoint, image)) << codePoint;
        EXPECT_EQ(image.m_planeSize[0], IVec2<int>(3, 3));
    }
    // Without its fallback the first face refuses what only the fallback has.
    LinuxGlyphs alone(Liberation, nullptr);
    EXPECT_FALSE(alone.generateGlyph({11, 15}, 0x531, image));
    EXPECT_TRUE(glyphs.generateGlyph({11, 15}, 0x531, image));
}

TEST(LinuxGlyphImageTest, WithoutFacesThereIsNothingToDraw) {
    qen::test::LogLines log;
    LinuxGlyphs glyphs("", "/nonexistent/font.ttf");
    EXPECT_EQ(log.count(qen::logging::Error, "cannot open the font face"), 2);
    EXPECT_EQ(glyphs.getGlyphBase({11, 15}), 0.0f);
    qen::Image image;
    EXPECT_FALSE(glyphs.generateGlyph({11, 15}, 'a', image));

    // The fallback alone serves as the first face.
    LinuxGlyphs fallbackOnly("/nonexistent/font.ttf", DejaVu);
    EXPECT_GT(fallbackOnly.getGlyphBase({11, 15}), 0.0f);
    EXPECT_TRUE(fallbackOnly.generateGlyph({11, 15}, 'a', image));
}

TEST(LinuxGlyphFaceTest, PathsComeFromTheSettingOrTheDebianFonts) {
    EXPECT_EQ(qen::linuxGlyphFacePath(nullptr, Liberation), Liberation);
    EXPECT_EQ(qen::linuxGlyphFacePath("", Liberation), Liberation);
    EXPECT_EQ(qen::linuxGlyphFacePath("/opt/fonts/Other.ttf", Liberation), "/opt/fonts/Other.ttf");
    // The packages the build installs put the faces where the defaults look.
    EXPECT_TRUE(std::filesystem::is_regular_file(Liberation));
    EXPECT_TRUE(std::filesystem::is_regular_file(DejaVu));
    EXPECT_EQ(std::string(Liberation).rfind("/usr/share/fonts/truetype/", 0), 0u);
    EXPECT_EQ(std::string(DejaVu).rfind("/usr/share/fonts/truetype/", 0), 0u);
}

// --- through the System and a bitmap font ---

class LinuxFontGlyphTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        qen::bindLinuxGlyphs(system());
        system().resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
        font = system().getFont("font-tahoma-24s");
        ASSERT_NE(font, nullptr);
        ASSERT_FALSE(font->m_pages.empty());
    }

    qen::BitmapFont* font = nullptr;
};

TEST_F(LinuxFontGlyphTest, CodePointsTheFontLacksComeFromThePlatform) {
    // The platform's baseline for the font's heights.
    EXPECT_GT(font->m_glyphBase, font->m_capHeight);
    EXPECT_LE(font->m_glyphBase, font->m_base + 2);
    const size_t pages = font->m_pages.size();
    for (unsigned codePoint : {0x5D0u, 0x3A9u, 0x531u}) {
        SCOPED_TRACE(codePoint);
        const qen::BitmapFont::Character* glyph = font->getCharacter(codePoint);
        ASSERT_NE(glyph, nullptr);
        EXPECT_EQ(glyph->yOffset, -font->m_glyphBase);
        EXPECT_GT(glyph->width, 5);
        EXPECT_GT(glyph->height, font->m_capHeight);
    }
    EXPECT_EQ(font->m_pages.size(), pages + 3);
    // No face has it: the bullet, drawn by the font file itself.
    EXPECT_EQ(font->getCharacter(0x4E00), font->getCharacter(0x2022));
    EXPECT_EQ(font->getCharacter(0x2022)->page, 0);
}

class LinuxGlyphPictureTest : public qen::test::GLTest {};

TEST_F(LinuxGlyphPictureTest, PlatformGlyphsStandOnTheFontsBaseline) {
    qen::bindLinuxGlyphs(system());
    system().resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
    qen::BitmapFont* font = system().getFont("font-tahoma-24s");
    ASSERT_FALSE(font->m_pages.empty());
    setTarget(112, 40);
    beginFrame(qen::Float4(0.1f, 0.1f, 0.25f, 1));

    // "Ag" from the font's pages, then omega, alef and ayb from the platform; a red line marks
    // the baseline.
    const int baseline = 30;
    renderer->pushColor(qen::Float4(1, 0.2f, 0.2f, 1));
    renderer->drawRectInternal({{0, float(baseline)}, {112, float(baseline + 1)}});
    renderer->popColor();
    int pen = 2;
    unsigned previous = 0;
    for (unsigned codePoint : {unsigned('A'), unsigned('g'), 0x3A9u, 0x5D0u, 0x531u}) {
        qen::BitmapFont::Character* glyph = font->getCharacter(codePoint);
        ASSERT_NE(glyph, nullptr);
        pen += font->getKerning(previous, codePoint);
        qen::Sprite* page = font->m_pages[size_t(glyph->page)].get();
        qen::Texture* texture = page->getTexture(renderer.get(), page->getSize());
        ASSERT_NE(texture, nullptr);
        const float left = float(pen + glyph->xOffset);
        const float top = float(baseline + glyph->yOffset);
        renderer->drawTextureInternal(
            texture, {{left, top}, {left + float(glyph->width), top + float(glyph->height)}},
            {{glyph->textureLeft, glyph->textureTop}, {glyph->textureRight, glyph->textureBottom}}, 0);
        pen += glyph->xAdvance + 2;
        previous = codePoint;
    }
    const qen::test::RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(qen::test::matchesGolden("linux_glyphs", picture));

    // Ink of every glyph stands on the baseline: the row above the red line is lit somewhere
    // in each glyph's columns, the rows well above the tallest glyph are background.
    int lit = 0;
    for (int x = 0; x < 112; ++x)
        lit += picture.pixel(x, baseline - 1)[1] > 128;
    EXPECT_GT(lit, 10);
    for (int x = 0; x < 112; ++x)
        EXPECT_LT(picture.pixel(x, 0)[1], 64) << x;
}

} // namespace
