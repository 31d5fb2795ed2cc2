// qen::BitmapFont: an empty font after construction, and finding the font's resource.
#include "core/rendering/qenBitmapFont.h"

#include "core/io/qenResourceLocator.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

using qen::BitmapFont;

class BitmapFontTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        ASSERT_TRUE(system().resourceLocator->addResourceDirectory(resources.path().c_str(), 0));
    }

    qen::test::TemporaryDirectory resources;
};

TEST(BitmapFontEmptyTest, StartsWithoutPagesOrGlyphs) {
    BitmapFont font;
    EXPECT_TRUE(font.m_pages.empty());
    EXPECT_TRUE(font.m_characters.empty());
    EXPECT_TRUE(font.m_kerning.empty());
    EXPECT_EQ(font.m_lineHeight, 0);
    EXPECT_STREQ(font.getDynamicClassName(), "BitmapFont");
}

TEST_F(BitmapFontTest, MissingFontFileIsLoggedByNameWithExtension) {
    BitmapFont font;
    qen::test::LogCapture log;
    EXPECT_FALSE(font.loadFromResources("font-tahoma-12"));
    EXPECT_NE(log.text().find("cant resolve path for resource 'font-tahoma-12.fnt'"), std::string::npos);
    EXPECT_TRUE(font.m_pages.empty());
}

TEST_F(BitmapFontTest, FontFileThatIsNotUnderstoodLeavesTheFontEmpty) {
    resources.write("font-tahoma-16.fnt", "BMF\x03\x01");
    BitmapFont font;
    qen::test::LogCapture log;
    EXPECT_FALSE(font.loadFromResources("font-tahoma-16"));
    EXPECT_EQ(log.text().find("cant resolve path"), std::string::npos);
    EXPECT_TRUE(font.m_pages.empty());
    EXPECT_TRUE(font.m_characters.empty());
}

} // namespace
