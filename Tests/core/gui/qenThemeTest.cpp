// qen::Theme: the defaults before setDevice, the sizes computed for phones and tablets, the
// shrinking of screens too small for them, the orientations the theme allows, and the four
// fonts picked from the size table and loaded from the build tree's generated resources.
#include "core/gui/qenTheme.h"

#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qen::System;
using qen::Theme;

using ThemeTest = qen::test::SystemTest;

// A plain TEST without the system fixture: a Theme can be constructed and read before any System
// is set up.
TEST(ThemeDefaultsTest, TabletWithPixelScaleOneAndNoFonts) {
    Theme theme;
    EXPECT_TRUE(theme.m_tablet);
    EXPECT_EQ(theme.m_pixelScale, 1);
    EXPECT_EQ(theme.m_dpi, 0.0f);
    EXPECT_FALSE(theme.m_fontSmall);
    EXPECT_FALSE(theme.m_fontMedium);
    EXPECT_FALSE(theme.m_fontMediumLarge);
    EXPECT_FALSE(theme.m_fontLarge);
}

TEST_F(ThemeTest, DerivesSizesFromTheScreen) {
    struct Row {
        float dpi, diagonal;
        int width, height;
        int a, b, c, d, e, f, g;
        int pixelScale;
        bool tablet;
        int maxViews;
        int orientationMode;
        const char* warning; // null: none
    };
    // The first row gives 2 x round(163 x 32/163) = 64 for m_sizeA. It just fits, since 8 x (64 +
    // 16) = 640 is the shorter side. The fourth row has a tablet's diagonal, but tablet sizes need
    // more than 640, so it falls back to phone sizes at its full 326 dpi. The last row is a phone
    // already, so its density drops until the sizes fit: at 305 dpi, 8 x (60 + 14) = 592 is within
    // 600.
    const Row rows[] = {
        {326, 4.0f, 640, 960, 64, 16, 56, 12, 8, 80, 16, 2, false, 2, System::OrientationPortrait, nullptr},
        {264, 9.7f, 1536, 2048, 80, 24, 72, 20, 12, 104, 20, 2, true, 4, System::OrientationAll, nullptr},
        {163, 3.5f, 320, 480, 32, 8, 28, 6, 4, 40, 8, 1, false, 2, System::OrientationPortrait, nullptr},
        {326, 7.9f, 640, 960, 64, 16, 56, 12, 8, 80, 16, 2, false, 2, System::OrientationPortrait,
         "[WARNING] [THEME] device too small, reducing resolution, dpi=326 phone2tablet=0\n"},
        {326, 4.0f, 900, 600, 60, 14, 52, 12, 7, 74, 16, 2, false, 2, System::OrientationPortrait,
         "[WARNING] [THEME] device too small, reducing resolution, dpi=305 phone2tablet=0\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.dpi << " dpi, " << row.diagonal << " in, " << row.width << "x" << row.height);
        // Reset in each round, so that the mode checked below must have been written by setDevice
        // and is not left from the row before.
        system().orientationMode = System::OrientationNone;
        Theme theme;
        qen::test::LogCapture log;
        theme.setDevice(row.dpi, row.diagonal, row.width, row.height);
        EXPECT_EQ(theme.m_sizeA, row.a);
        EXPECT_EQ(theme.m_sizeB, row.b);
        EXPECT_EQ(theme.m_sizeC, row.c);
        EXPECT_EQ(theme.m_sizeD, row.d);
        EXPECT_EQ(theme.m_sizeE, row.e);
        EXPECT_EQ(theme.m_sizeF, row.f);
        EXPECT_EQ(theme.m_sizeG, row.g);
        EXPECT_EQ(theme.m_pixelScale, row.pixelScale);
        EXPECT_EQ(theme.m_tablet, row.tablet);
        EXPECT_EQ(theme.m_maxViews, row.maxViews);
        EXPECT_EQ(system().orientationMode, row.orientationMode);
        // The theme reports the density it was given even where the sizes were computed from a
        // reduced one, as in the last row: 326, not 305.
        EXPECT_EQ(theme.m_dpi, row.dpi);
        EXPECT_EQ(theme.m_minSide, std::min(row.width, row.height));
        // Rows without a warning must log no theme line at all, which shows that an exact fit does
        // not count as too small.
        if (row.warning)
            EXPECT_NE(log.text().find(row.warning), std::string::npos) << log.text();
        else
            EXPECT_EQ(log.text().find("[THEME]"), std::string::npos) << log.text();
    }
}

TEST_F(ThemeTest, DiagonalBeyondEitherEndClampsTheBlend) {
    struct Row {
        float diagonal;
        bool tablet;
        int sizeA;
    };
    // At 264 dpi a phone gets 2 x round(132 x 32/163) = 52, a tablet 2 x round(132 x 10/33) = 80.
    const Row rows[] = {{3.0f, false, 52}, {4.0f, false, 52}, {7.9f, true, 80}, {12.0f, true, 80}};
    // The blend runs from 4.0 to 7.9 inches, and diagonals outside give the same sizes as the
    // nearer end. The 4000 pixel sides keep the shrinking out of it, as tablet sizes need only 8 x
    // (80 + 24) = 832.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.diagonal);
        Theme theme;
        theme.setDevice(264, row.diagonal, 4000, 4000);
        EXPECT_EQ(theme.m_tablet, row.tablet);
        EXPECT_EQ(theme.m_sizeA, row.sizeA);
    }
}

TEST_F(ThemeTest, PixelScaleDoublesJustAbove221Point25Dpi) {
    Theme theme;
    // The threshold itself still gives scale 1. The second call on the same theme shows that
    // setDevice computes the scale anew each time.
    theme.setDevice(221.25f, 4.0f, 4000, 4000);
    EXPECT_EQ(theme.m_pixelScale, 1);
    theme.setDevice(221.26f, 4.0f, 4000, 4000);
    EXPECT_EQ(theme.m_pixelScale, 2);
}

TEST_F(ThemeTest, ScreenTooSmallEvenAt39DpiKeepsTheLastSizes) {
    Theme theme;
    qen::test::LogCapture log;
    // No density down to 39 makes the sizes fit 10 pixels. The reduction must end there instead of
    // looping on, and the theme keeps sizes that are too large for the screen, as the last check
    // confirms.
    theme.setDevice(100, 4.0f, 10, 10);
    EXPECT_NE(log.text().find("reducing resolution, dpi=39 phone2tablet=0"), std::string::npos) << log.text();
    EXPECT_GT(8 * (theme.m_sizeA + theme.m_sizeB), 10);
}

TEST(ThemeFontTest, NearestSizeRowWinsAndALargerOneWithinAQuarterPixel) {
    struct Row {
        float pixelSize;
        int size;
    };
    // A larger row wins if it is at most a quarter pixel farther away than the smaller one. 13.9
    // is 1.9 from 12 and 2.1 from 16, a difference of 0.2, so 16 wins; at 13.8 the difference is
    // 0.4 and 12 wins. Values beyond the table, negative ones included, take its first or last
    // row.
    const Row rows[] = {{14.0f, 16}, {13.9f, 16}, {13.8f, 12}, {100.0f, 80}, {0.0f, 12},  {-5.0f, 12},
                        {24.0f, 24}, {36.0f, 40}, {35.9f, 40}, {35.7f, 32},  {76.0f, 80}, {75.7f, 72}};
    for (const Row& row : rows)
        EXPECT_EQ(Theme::fontSizes[qen::internal::roundFontIndex(row.pixelSize)].size, row.size)
            << row.pixelSize;
}

TEST_F(ThemeTest, FontsFollowTheFullDensityAndLoadFromTheResources) {
    // The packages must be registered before setDevice, which loads the fonts; without them the
    // fonts come out empty, as in the last test.
    system().resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
    struct Row {
        float dpi, diagonal;
        int width, height;
        int small, medium, mediumLarge, large;
    };
    const Row rows[] = {
        {326, 4.0f, 640, 960, 24, 32, 40, 48},
        {264, 9.7f, 1536, 2048, 32, 48, 56, 64},
        {163, 3.5f, 320, 480, 12, 16, 20, 24},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dpi);
        Theme theme;
        theme.setDevice(row.dpi, row.diagonal, row.width, row.height);
        // Pointers to the theme's own SmartPointers, so that one loop can go over the four members
        // in the order of the sizes below.
        const qen::SmartPointer<qen::BitmapFont>* fonts[] = {&theme.m_fontSmall, &theme.m_fontMedium,
                                                             &theme.m_fontMediumLarge, &theme.m_fontLarge};
        const int sizes[] = {row.small, row.medium, row.mediumLarge, row.large};
        for (int i = 0; i < 4; ++i) {
            const qen::BitmapFont* font = fonts[i]->get();
            ASSERT_NE(font, nullptr);
            EXPECT_EQ(font->m_fontSize, sizes[i]); // the generated fonts carry their pixel size
            EXPECT_GT(font->m_lineHeight, sizes[i]);
            EXPECT_FALSE(font->m_pages.empty());
            // The comparison is by address: the theme shares the font object that the system hands
            // out under that name and holds no second copy. An exact size finds its own row, so
            // the lookup yields the right name.
            EXPECT_EQ(font, system().getFont(
                                Theme::fontSizes[qen::internal::roundFontIndex(float(sizes[i]))].name));
        }
    }
}

TEST_F(ThemeTest, EveryFontOfTheSizeTableIsGenerated) {
    system().resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
    // Each font is loaded directly and not through a theme, so a table row without its generated
    // resource fails here even if no tested device picks it.
    for (const Theme::FontSize& row : Theme::fontSizes) {
        qen::BitmapFont font;
        ASSERT_TRUE(font.loadFromResources(row.name)) << row.name;
        EXPECT_EQ(font.m_fontSize, row.size) << row.name;
    }
}

TEST_F(ThemeTest, MissingFontResourcesLeaveEmptyFontsInTheTheme) {
    Theme theme;
    qen::test::LogCapture log;
    // No resource packages are registered here. The theme still gets a font object, so users of
    // the pointer meet a line height of 0 and not null. At 326 dpi the small font is the 24 pixel
    // one, hence the name in the log.
    theme.setDevice(326, 4.0f, 640, 960);
    ASSERT_TRUE(theme.m_fontSmall);
    EXPECT_EQ(theme.m_fontSmall->m_lineHeight, 0);
    EXPECT_NE(log.text().find("cant resolve path for resource 'font-tahoma-24s.fnt'"), std::string::npos);
}

} // namespace
