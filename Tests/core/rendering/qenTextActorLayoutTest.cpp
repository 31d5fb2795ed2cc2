// qen::TextActor layout: lines, glyph quads, cursor positions and extents from a font with fixed
// metrics (line breaking, dropped spaces, paragraphs, tabs, right-to-left runs, colours, bars),
// automatic font sizing, placement by the alignments, the setters' dirty flags, the cursor
// queries, the layout's expiry on the frame clock and on the free-caches signal, and texts that
// are huge or placed in bounds that are not numbers.
#include "core/rendering/qenTextActor.h"

#include "core/gui/qenTheme.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenTestTextFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using qen::BitmapFont;
using qen::Float2;
using qen::Float4;
using qen::IVec4;
using qen::Rect;
using qen::SmartPointer;
using qen::TextActor;
using namespace qen::test;

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

// The quads of a line, in token order within each page, as (x0, y0, x1, y1).
std::vector<IVec4<int>> quadsOf(const TextActor::Line& line) {
    std::vector<IVec4<int>> quads;
    for (const auto& [sprite, page] : line.pages)
        for (size_t v = 0; v + 3 < page.vertices.size(); v += 4)
            quads.emplace_back(int(page.vertices[v].x), int(page.vertices[v].y), int(page.vertices[v + 3].x),
                               int(page.vertices[v + 3].y));
    return quads;
}

// The left edges of a line's quads.
std::vector<int> leftsOf(const TextActor::Line& line) {
    std::vector<int> lefts;
    for (const IVec4<int>& quad : quadsOf(line))
        lefts.push_back(quad.x);
    return lefts;
}

class TextActorLayoutTest : public FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        font = makeTestTextFont();
        system().getTheme()->m_sizeD = 10;
    }

    SmartPointer<TextActor> layOut(const std::string& text, int wrap = 0,
                                   TextActor::Parser parser = TextActor::ParserMarkup,
                                   BitmapFont* with = nullptr) {
        SmartPointer<TextActor> actor(new TextActor());
        actor->setFont(with ? with : font.get());
        actor->setParser(parser);
        actor->setText(text.c_str());
        actor->setWordWrap(wrap);
        actor->setBounds(rect(0, 0, 400, 300));
        actor->update();
        return actor;
    }

    SmartPointer<BitmapFont> font;
};

// --- lines and glyphs ---

TEST_F(TextActorLayoutTest, EmptyTextHasOneLineWithOneCursorPosition) {
    SmartPointer<TextActor> actor = layOut("");
    ASSERT_EQ(actor->m_lines.size(), 1u);
    const TextActor::Line& line = actor->m_lines[0];
    ASSERT_EQ(line.cursorPositions.size(), 1u);
    EXPECT_EQ(line.cursorPositions[0].sourceIndex, 0u);
    // x - 1 to x + 1 at pen x 0; the font's line from top to bottom around the baseline 16.
    EXPECT_EQ(line.cursorPositions[0].rect.leftTop, Float2(-1, 0));
    EXPECT_EQ(line.cursorPositions[0].rect.rightBottom, Float2(1, 20));
    EXPECT_TRUE(line.pages.empty());
    EXPECT_EQ(line.width, 0.0f);
    EXPECT_EQ(actor->m_lineBoxExtents, IVec4<int32_t>(0, 0, 0, 20));
    EXPECT_EQ(actor->m_inkExtents, IVec4<int32_t>(0, 0, 0, 0));
}

TEST_F(TextActorLayoutTest, BreaksLinesAtTheWrapWidth) {
    struct Case {
        const char* name;
        const char* text;
        int wrap;
        std::vector<std::vector<int>> lefts; // per line
    };
    const Case cases[] = {
        // The word is broken before the first glyph whose advance reaches the width.
        {"long word", "abcdefgh", 35, {{0, 10, 20}, {0, 10, 20}, {0, 10}}},
        // A glyph alone wider than the width stays, one per line.
        {"wide glyphs", "WWW", 20, {{0}, {0}, {0}}},
        // 'aaa b' fits 55 but 'aaa bb' does not: the break is at the space, which is dropped.
        {"at the space", "aaa bbb", 55, {{0, 10, 20}, {0, 10, 20}}},
        {"two spaces", "aa bb cc", 55, {{0, 10, 30, 40}, {0, 10}}},
        {"no wrap", "aaa bbb", 0, {{0, 10, 20, 40, 50, 60}}},
        // The bounds width (400) when the word wrap is negative.
        {"bounds width", "aaa bbb", -1, {{0, 10, 20, 40, 50, 60}}},
        {"line end", "aa{eol}bb", 0, {{0, 10}, {0, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPointer<TextActor> actor = layOut(c.text, c.wrap);
        ASSERT_EQ(actor->m_lines.size(), c.lefts.size());
        for (size_t i = 0; i < c.lefts.size(); ++i)
            EXPECT_EQ(leftsOf(actor->m_lines[i]), c.lefts[i]) << "line " << i;
    }
}

TEST_F(TextActorLayoutTest, WrappedLineStartsWithTheWordAfterTheSpace) {
    SmartPointer<TextActor> actor = layOut("aaa bbb", 55);
    ASSERT_EQ(actor->m_lines.size(), 2u);
    // The first line ends after the third a; its width is the glyph boxes' extent.
    EXPECT_EQ(actor->m_lines[0].width, 28.0f);
    std::vector<uint32_t> second;
    for (const TextActor::CursorPos& position : actor->m_lines[1].cursorPositions)
        second.push_back(position.sourceIndex);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.front(), 4u); // the first b, not the space at 3
}

TEST_F(TextActorLayoutTest, PlacesLinesParagraphsTabsAndSpacers) {
    // A font with a narrow glyph '!' (advance 5) to start tabs off a multiple.
    TestBitmapFont file = testTextFontFile();
    file.addFixedGlyphs({'!'}, 2, 12, 5);
    SmartPointer<BitmapFont> narrow = makeTestTextFont(file);
    struct Case {
        const char* name;
        const char* text;
        std::vector<IVec4<int>> quads; // of every line, in order
    };
    const Case cases[] = {
        // Baselines at 16 and, after half a line height between the paragraphs, 16 + 20 + 10.
        {"paragraphs", "a{eop}b", {{0, 4, 8, 16}, {0, 34, 8, 46}}},
        {"lines", "a{eol}b", {{0, 4, 8, 16}, {0, 24, 8, 36}}},
        {"tab from 5", "!{tab}a", {{0, 4, 2, 16}, {20, 4, 28, 16}}},
        {"half tab from 25",
         "!!!!!{half_tab}a",
         {{0, 4, 2, 16}, {5, 4, 7, 16}, {10, 4, 12, 16}, {15, 4, 17, 16}, {20, 4, 22, 16}, {30, 4, 38, 16}}},
        {"tab on a stop", "aa{tab}a", {{0, 4, 8, 16}, {10, 4, 18, 16}, {40, 4, 48, 16}}},
        // At 15 the next stop is nearer than a space (10): the tab goes on to the stop after.
        {"tab short of a stop", "a!{tab}a", {{0, 4, 8, 16}, {10, 4, 12, 16}, {40, 4, 48, 16}}},
        {"spacer", "a{spacer}b", {{0, 4, 8, 16}, {30, 4, 38, 16}}},
        {"margin",
         "a{push_margin}bb bb{eol}c{pop_margin}{eol}d",
         {{0, 4, 8, 16},
          {10, 4, 18, 16},
          {20, 4, 28, 16},
          {40, 4, 48, 16},
          {50, 4, 58, 16},
          {10, 24, 18, 36},
          {0, 44, 8, 56}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPointer<TextActor> actor = layOut(c.text, 0, TextActor::ParserMarkup, narrow.get());
        std::vector<IVec4<int>> quads;
        for (const TextActor::Line& line : actor->m_lines)
            for (const IVec4<int>& quad : quadsOf(line))
                quads.push_back(quad);
        EXPECT_EQ(quads, c.quads);
    }
}

TEST_F(TextActorLayoutTest, TabOfZeroWidthLeavesThePen) {
    TestBitmapFont file = testTextFontFile();
    file.lineHeight = 0;
    SmartPointer<BitmapFont> flat = makeTestTextFont(file);
    SmartPointer<TextActor> actor = layOut("a{tab}b{spacer}c", 0, TextActor::ParserMarkup, flat.get());
    ASSERT_EQ(actor->m_lines.size(), 1u);
    EXPECT_EQ(leftsOf(actor->m_lines[0]), (std::vector<int>{0, 10, 20}));
}

TEST_F(TextActorLayoutTest, MirrorsRightToLeftRunsWithinTheirRange) {
    // x, y, then three Hebrew letters (a right-to-left run from 20 to 50), then z.
    SmartPointer<TextActor> actor = layOut("xy\xD7\x90\xD7\x91\xD7\x92z", 0, TextActor::ParserPlain);
    ASSERT_EQ(actor->m_lines.size(), 1u);
    EXPECT_EQ(leftsOf(actor->m_lines[0]), (std::vector<int>{0, 10, 42, 32, 22, 50}));
    // The cursor before the first Hebrew letter stands at its right edge.
    const auto& positions = actor->m_lines[0].cursorPositions;
    ASSERT_GE(positions.size(), 3u);
    EXPECT_EQ(positions[2].sourceIndex, 2u);
    EXPECT_EQ(positions[2].rect.leftTop.x, 49.0f);
}

TEST_F(TextActorLayoutTest, ColoursOnlyPagesThatHaveAColouredGlyph) {
    SmartPointer<TextActor> plain = layOut("ab");
    const TextActor::Page& white = plain->m_lines[0].pages.begin()->second;
    EXPECT_EQ(white.vertices.size(), 8u);
    EXPECT_TRUE(white.colors.empty());

    SmartPointer<TextActor> colored = layOut("a{color:ff000080}b{color:white}c");
    const TextActor::Page& page = colored->m_lines[0].pages.begin()->second;
    ASSERT_EQ(page.colors.size(), 12u);
    const uint32_t red = 0x800000FFu; // bytes ff 00 00 80, red in the low byte
    const std::vector<uint32_t> expected = {~0u, ~0u, ~0u, ~0u, red, red, red, red, ~0u, ~0u, ~0u, ~0u};
    EXPECT_EQ(std::vector<uint32_t>(page.colors.begin(), page.colors.end()), expected);
    // Vertex order: top left, top right, bottom left, bottom right, with the texture corners.
    const BitmapFont::Character* b = font->getCharacter('b');
    const qen::Float4& topRight = page.vertices[5];
    EXPECT_EQ(topRight, Float4(18, 4, b->textureRight, b->textureTop));
    const qen::Float4& bottomLeft = page.vertices[6];
    EXPECT_EQ(bottomLeft, Float4(10, 16, b->textureLeft, b->textureBottom));
}

TEST_F(TextActorLayoutTest, BarsSpanTheirGlyphsLines) {
    SmartPointer<TextActor> actor = layOut("{bar}ab{eol}cd{endbar:00ff00}{eol}e{bar}{endbar:0000ff}");
    // The empty bar has no extent and is left out.
    ASSERT_EQ(actor->m_bars.size(), 1u);
    EXPECT_EQ(actor->m_bars[0].top, 0);
    EXPECT_EQ(actor->m_bars[0].bottom, 40);
    EXPECT_EQ(actor->m_bars[0].color, 0xFF00FF00u);
}

TEST_F(TextActorLayoutTest, TextOfCodesOnlyHasNoLines) {
    SmartPointer<TextActor> actor = layOut("{color:gray}{align:right}");
    EXPECT_TRUE(actor->m_lines.empty());
    EXPECT_EQ(actor->m_lineBoxExtents, IVec4<int32_t>(0, 0, 0, 0));
    EXPECT_EQ(actor->getActualSize(), Float2(0, 0));
    EXPECT_EQ(actor->findCursorPositionInLine(Float2(0, 5)), -1);
}

TEST_F(TextActorLayoutTest, AlignCodeAfterTheLastLineEndAlignsTheLastLine) {
    SmartPointer<TextActor> actor = layOut("aa{eol}b{eol}{align:right}");
    ASSERT_EQ(actor->m_lines.size(), 2u);
    EXPECT_EQ(actor->m_lines[0].alignment, -1);
    EXPECT_EQ(actor->m_lines[1].alignment, 2);
    EXPECT_EQ(actor->m_lines[1].width, 8.0f);
}

TEST_F(TextActorLayoutTest, MissingGlyphAddsNothingButItsKerning) {
    // '~' is in no font, the test System draws no glyphs and this font has no bullet to stand
    // in: no quad, no advance, but the kerning pair before it still moves the pen.
    TestBitmapFont file = testTextFontFile();
    std::erase_if(file.glyphs, [](const TestGlyph& glyph) { return glyph.id == 0x2022; });
    file.kerning.push_back({'a', '~', -3});
    SmartPointer<BitmapFont> noBullet = makeTestTextFont(file);
    SmartPointer<TextActor> actor = layOut("a~b", 0, TextActor::ParserPlain, noBullet.get());
    EXPECT_EQ(leftsOf(actor->m_lines[0]), (std::vector<int>{0, 7}));
    // With the bullet, the bullet stands in.
    SmartPointer<TextActor> bullet = layOut("a~b", 0, TextActor::ParserPlain);
    EXPECT_EQ(leftsOf(bullet->m_lines[0]), (std::vector<int>{0, 20}));
}

// --- automatic font size ---

TEST_F(TextActorLayoutTest, AutoSizeTakesTheLargestFontThatFits) {
    // Theme fonts whose advances are 40, 30, 20 and 10 pixels.
    qen::Theme* theme = system().getTheme();
    const auto scaled = [](int16_t advance) {
        TestBitmapFont file = testTextFontFile();
        for (TestGlyph& glyph : file.glyphs)
            glyph.xAdvance = advance;
        return makeTestTextFont(file);
    };
    theme->m_fontLarge = scaled(40);
    theme->m_fontMediumLarge = scaled(30);
    theme->m_fontMedium = scaled(20);
    theme->m_fontSmall = scaled(10);
    struct Case {
        const char* name;
        float width;
        bool large;
        BitmapFont* expected;
    };
    const Case cases[] = {
        // "aaaa" is 128, 98, 68 or 38 wide.
        {"fits only the small font", 40, true, theme->m_fontSmall.get()},
        {"fits the medium font", 70, true, theme->m_fontMedium.get()},
        {"fits the large font", 200, true, theme->m_fontLarge.get()},
        {"large font not allowed", 200, false, theme->m_fontMediumLarge.get()},
        {"fits none", 10, true, theme->m_fontSmall.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPointer<TextActor> actor(new TextActor());
        actor->setText("aaaa");
        actor->setAutoSize(true);
        actor->setAutoSizeUseLargeFont(c.large);
        actor->setBounds(rect(0, 0, c.width, 22)); // 20 × 1.1 fits
        actor->update();
        EXPECT_EQ(actor->m_font.get(), c.expected);
    }
    // Too low for any font with the 10 % margin: the small font is kept untested.
    SmartPointer<TextActor> actor(new TextActor());
    actor->setText("a");
    actor->setAutoSize(true);
    actor->setBounds(rect(0, 0, 200, 21));
    actor->update();
    EXPECT_EQ(actor->m_font.get(), theme->m_fontSmall.get());
    EXPECT_EQ(actor->m_lines.size(), 1u);
}

// --- placement ---

TEST_F(TextActorLayoutTest, PlacesTheUsedExtentsByTheAlignments) {
    // "ab" is 18 wide; its line box 0..20 high, its ink 4..16.
    struct Case {
        const char* name;
        TextActor::Align horizontal;
        TextActor::Align vertical;
        Float2 offset;
    };
    const Case cases[] = {
        {"left top", TextActor::AlignLeft, TextActor::AlignTop, Float2(10, 20)},
        {"centre", TextActor::AlignCenter, TextActor::AlignCenter, Float2(10 + 41, 20 + 40)},
        {"right bottom", TextActor::AlignRight, TextActor::AlignBottom, Float2(10 + 82, 20 + 80)},
        {"ink centre", TextActor::AlignLeft, TextActor::AlignInkCenter, Float2(10, 20 + 44 - 4)},
        {"ink top", TextActor::AlignLeft, TextActor::AlignInkTop, Float2(10, 20 - 4)},
        {"ink bottom", TextActor::AlignLeft, TextActor::AlignInkBottom, Float2(10, 20 + 88 - 4)},
        {"cursor left, narrow text", TextActor::AlignCursorLeft, TextActor::AlignTop, Float2(10, 20)},
        {"cursor right, narrow text", TextActor::AlignCursorRight, TextActor::AlignTop, Float2(10 + 82, 20)},
        {"other values", TextActor::Align(42), TextActor::Align(42), Float2(10 + 82, 20 + 80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPointer<TextActor> actor = layOut("ab");
        actor->setBounds(rect(10, 20, 110, 120));
        actor->setHorizontalAlign(c.horizontal);
        actor->setVerticalAlign(c.vertical);
        actor->update();
        EXPECT_EQ(actor->m_offset, c.offset);
        EXPECT_EQ(actor->m_clipLeft, 10.0f);
        EXPECT_EQ(actor->m_clipRight, 110.0f);
        EXPECT_EQ(actor->m_fadeWidth, 9.0f); // theme size D - 1
    }
}

TEST_F(TextActorLayoutTest, WideTextFollowsTheCursor) {
    // "aaaaaaaaaW" runs from 0 to 120 in bounds 50 wide, 20 high.
    struct Case {
        const char* name;
        TextActor::Align align;
        int cursor;
        float offsetX;
    };
    const Case cases[] = {
        {"no cursor, left", TextActor::AlignCursorLeft, -1, 0},
        {"no cursor, right: the end at the right edge", TextActor::AlignCursorRight, -1, 50 - 120},
        {"no cursor, right end", TextActor::AlignCursorRightEnd, -1, 50 - 120},
        // The cursor at 50 (rectangle 49..51) is centred at 25.
        {"centred cursor", TextActor::AlignCursorLeft, 5, -25},
        {"centred cursor, right", TextActor::AlignCursorRight, 5, -25},
        // At the start no space shows before the text.
        {"cursor at the start", TextActor::AlignCursorRight, 0, 0},
        // At the end (x 120) no space shows after the text...
        {"cursor at the end", TextActor::AlignCursorLeft, 10, 50 - 120},
        // ...except half the bounds height with alignment 7.
        {"cursor at the end, margin", TextActor::AlignCursorLeftMargin, 10, 50 - 120 - 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPointer<TextActor> actor = layOut("aaaaaaaaaW");
        actor->setBounds(rect(0, 0, 50, 20));
        actor->setHorizontalAlign(c.align);
        actor->setCursor(c.cursor);
        actor->update();
        EXPECT_EQ(actor->m_offset.x, c.offsetX);
    }
}

// --- setters and queries ---

TEST_F(TextActorLayoutTest, SettersRaiseTheirFlagsOnlyOnChange) {
    struct Case {
        const char* name;
        void (*change)(TextActor&, BitmapFont*);
        int32_t flags;
    };
    const Case cases[] = {
        {"same text", [](TextActor& a, BitmapFont*) { a.setText("ab"); }, 0},
        {"text", [](TextActor& a, BitmapFont*) { a.setText("abc"); }, TextActor::DirtyParse},
        {"null text", [](TextActor& a, BitmapFont*) { a.setText(static_cast<const char*>(nullptr)); },
         TextActor::DirtyParse},
        {"same parser", [](TextActor& a, BitmapFont*) { a.setParser(TextActor::ParserMarkup); }, 0},
        {"parser", [](TextActor& a, BitmapFont*) { a.setParser(TextActor::ParserPlain); },
         TextActor::DirtyParse},
        {"same font", [](TextActor& a, BitmapFont* f) { a.setFont(f); }, 0},
        {"font", [](TextActor& a, BitmapFont*) { a.setFont(nullptr); }, TextActor::DirtyLayout},
        {"auto size on", [](TextActor& a, BitmapFont*) { a.setAutoSize(true); }, TextActor::DirtyLayout},
        {"large font without auto size", [](TextActor& a, BitmapFont*) { a.setAutoSizeUseLargeFont(false); },
         0},
        {"wrap width", [](TextActor& a, BitmapFont*) { a.setWordWrap(20); }, TextActor::DirtyLayout},
        {"wrap off", [](TextActor& a, BitmapFont*) { a.setWordWrap(0); }, TextActor::DirtyParse},
        {"same wrap", [](TextActor& a, BitmapFont*) { a.setWordWrap(10); }, 0},
        {"same bounds", [](TextActor& a, BitmapFont*) { a.setBounds(rect(0, 0, 400, 300)); }, 0},
        {"bounds", [](TextActor& a, BitmapFont*) { a.setBounds(rect(0, 0, 400, 301)); },
         TextActor::DirtyPlacement},
        {"vertical", [](TextActor& a, BitmapFont*) { a.setVerticalAlign(TextActor::AlignBottom); },
         TextActor::DirtyPlacement},
        {"same horizontal", [](TextActor& a, BitmapFont*) { a.setHorizontalAlign(TextActor::AlignLeft); }, 0},
        {"same cursor", [](TextActor& a, BitmapFont*) { a.setCursor(2); }, 0},
        {"cursor moved", [](TextActor& a, BitmapFont*) { a.setCursor(1); }, TextActor::DirtyLayout},
        {"cursor hidden", [](TextActor& a, BitmapFont*) { a.setCursor(-1); }, TextActor::DirtyLayout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPointer<TextActor> copy = layOut("ab", 10);
        copy->setCursor(2);
        copy->update();
        ASSERT_EQ(
            copy->m_dirty & (TextActor::DirtyParse | TextActor::DirtyLayout | TextActor::DirtyPlacement), 0);
        copy->m_dirty = 0;
        c.change(*copy, font.get());
        EXPECT_EQ(copy->m_dirty, c.flags);
    }
}

TEST_F(TextActorLayoutTest, LineHeightNeedsNoLayout) {
    SmartPointer<TextActor> actor(new TextActor());
    actor->setFont(font.get());
    actor->setText("abc");
    EXPECT_EQ(actor->getLineHeight(), 20.0f);
    EXPECT_TRUE(actor->m_tokens.empty());
    EXPECT_TRUE(actor->m_lines.empty());
    EXPECT_NE(actor->m_dirty & TextActor::DirtyParse, 0);

    // Without a font the theme's medium font is taken, and the layout marked.
    system().getTheme()->m_fontMedium = makeTestTextFont();
    SmartPointer<TextActor> bare(new TextActor());
    bare->m_dirty = 0;
    EXPECT_EQ(bare->getLineHeight(), 20.0f);
    EXPECT_EQ(bare->m_font.get(), system().getTheme()->m_fontMedium.get());
    EXPECT_EQ(bare->m_dirty, TextActor::DirtyLayout);
}

TEST_F(TextActorLayoutTest, FindsTheNearestCursorPositionOnTheLineAtThePoint) {
    // "abc" / "de" in bounds at (100, 50): positions of the first line at x 100, 110, 120 and
    // its end at 130, from y 50 (included) to 70 (excluded); the second line from 70 to 90.
    SmartPointer<TextActor> actor = layOut("abc\nde", 0, TextActor::ParserPlainLines);
    actor->setBounds(rect(100, 50, 300, 200));
    struct Case {
        Float2 point;
        int index;
    };
    const Case cases[] = {
        {Float2(111, 60), 1},
        {Float2(105, 60), 0},  // halfway between 0 and 1: the first wins
        {Float2(-500, 50), 0}, // top included, far left
        {Float2(1000, 69.9f), 3},
        {Float2(104, 70), 4},  // the second line begins at the first one's bottom
        {Float2(116, 89), 6},  // "de" then its end at 6
        {Float2(110, 90), -1}, // below every line
        {Float2(110, 49.5f), -1},
        {Float2(2000000, 60), -1}, // farther than a million pixels
        {Float2(std::nanf(""), 60), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(actor->findCursorPositionInLine(c.point), c.index) << c.point.x << ", " << c.point.y;
}

TEST_F(TextActorLayoutTest, CursorBoundsAreMovedByTheOffset) {
    SmartPointer<TextActor> actor = layOut("abc\nde", 0, TextActor::ParserPlainLines);
    actor->setBounds(rect(100, 50, 300, 200));
    EXPECT_EQ(actor->getCursorBounds().rightBottom, Float2(0, 0)); // hidden
    actor->setCursor(5);
    const Rect bounds = actor->getCursorBounds();
    EXPECT_EQ(bounds.leftTop, Float2(109, 70));
    EXPECT_EQ(bounds.rightBottom, Float2(111, 90));
    actor->setCursor(99); // on no line
    EXPECT_EQ(actor->getCursorBounds().rightBottom, Float2(0, 0));
}

// --- cache ---

class TextActorCacheTest : public TextActorLayoutTest {
protected:
    void stepAt(uint64_t ms) {
        setClock(ms);
        system().processEvents(2);
    }
};

TEST_F(TextActorCacheTest, LayoutGoesAfterItsLastUpdateAndComesBackOnTheNextQuery) {
    readClock(1000);
    SmartPointer<TextActor> actor = layOut("abc");
    ASSERT_EQ(actor->m_lines.size(), 1u);
    stepAt(20000);
    actor->getActualSize(); // an update re-arms the expiry from 20000
    stepAt(20000 + 24999);
    EXPECT_EQ(actor->m_lines.size(), 1u);
    EXPECT_FALSE(actor->m_tokens.empty());
    stepAt(20000 + 30001);
    EXPECT_TRUE(actor->m_lines.empty());
    EXPECT_TRUE(actor->m_tokens.empty());
    EXPECT_EQ(actor->m_dirty & (TextActor::DirtyParse | TextActor::DirtyLayout),
              TextActor::DirtyParse | TextActor::DirtyLayout);
    EXPECT_EQ(actor->getActualSize(), Float2(28, 20));
    EXPECT_EQ(actor->m_lines.size(), 1u);
}

TEST_F(TextActorCacheTest, FreeCachesDropsTheLayout) {
    SmartPointer<TextActor> actor = layOut("abc");
    SmartPointer<TextActor> other = layOut("de");
    system().signalFreeCaches.send();
    EXPECT_TRUE(actor->m_lines.empty());
    EXPECT_TRUE(other->m_tokens.empty());
    EXPECT_FALSE(actor->m_expiryAlarm->isScheduled());
    actor->update();
    ASSERT_EQ(actor->m_lines.size(), 1u);
    EXPECT_EQ(leftsOf(actor->m_lines[0]), (std::vector<int>{0, 10, 20}));
    // A dead actor is no longer reached by the signal.
    other = nullptr;
    system().signalFreeCaches.send();
}

// --- bad input ---

TEST_F(TextActorLayoutTest, HugeTextsKeepTheirPositionsInRange) {
    // Advances and line heights at the format's limits push the pen far beyond 32 bits.
    TestBitmapFont file = testTextFontFile();
    for (TestGlyph& glyph : file.glyphs)
        glyph.xAdvance = 32767;
    file.lineHeight = 65535;
    SmartPointer<BitmapFont> huge = makeTestTextFont(file);
    struct Case {
        const char* name;
        std::string text;
        BitmapFont* font;
    };
    const Case cases[] = {
        {"1 MiB line", std::string(1 << 20, 'a'), huge.get()},
        {"100 000 lines",
         [] {
             std::string text;
             for (int i = 0; i < 100000; ++i)
                 text += "a\n";
             return text;
         }(),
         huge.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPointer<TextActor> actor = layOut(c.text, 0, TextActor::ParserPlainLines, c.font);
        ASSERT_FALSE(actor->m_lines.empty());
        const IVec4<int32_t>& box = actor->m_lineBoxExtents;
        EXPECT_EQ(box.x, 0);
        EXPECT_GT(box.z, 0);
        EXPECT_GT(box.w, 0);
        EXPECT_LE(box.z, (1 << 30) + 32767);
        EXPECT_LE(box.w, (1 << 30) + 65535);
        const Float2 size = actor->getActualSize();
        EXPECT_GT(size.x, 0);
        EXPECT_GT(size.y, 0);
        EXPECT_GE(actor->findCursorPositionInLine(Float2(5, 10)), 0);
    }
}

TEST_F(TextActorLayoutTest, BoundsThatAreNotNumbersDoNotWrap) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Rect cases[] = {rect(0, 0, nan, 100), rect(50, 0, 10, 100), rect(nan, nan, nan, nan),
                          rect(0, 0, std::numeric_limits<float>::infinity(), 10)};
    for (const Rect& bounds : cases) {
        SmartPointer<TextActor> actor = layOut("aaa bbb ccc", -1);
        actor->setBounds(bounds);
        actor->update();
        EXPECT_EQ(actor->m_lines.size(), 1u);
        EXPECT_EQ(actor->findCursorPositionInLine(Float2(5, 10)) < 0, std::isnan(bounds.leftTop.x));
    }
}

} // namespace
