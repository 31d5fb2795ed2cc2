// qen::BitmapFont: reading BMFont files written by the test writer (Unicode and Windows-1252
// ids, block sizes the reader must not trust, broken and truncated files that leave the font as
// it was, the warnings), the metrics derived from the file, the glyphs the platform draws for
// code points the file lacks (with the bullet as last resort), and the fonts generated into the
// build tree's resource package.
#include "core/rendering/qenBitmapFont.h"

#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/media/qenImage.h"
#include "support/qenLogLines.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"
#include "support/qenTestBitmapFont.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using qen::BitmapFont;
using qen::ConstByteSpan;
using qen::IVec2;
using qen::test::TestBitmapFont;

// The span only points into the string, so the string has to outlive each use of it. A temporary
// passed straight to load is alive until the whole call expression ends, which is long enough for
// the parse.
ConstByteSpan spanOf(const std::string& bytes) {
    return {reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size())};
}

// Feeds bytes through the same parser that reads font files, without a resource on disk; pages are
// not loaded on this path.
bool load(BitmapFont& font, const std::string& bytes) {
    return font.loadFromMemory(spanOf(bytes));
}

// A small Unicode font: a, x and A with chosen boxes, and two kerning pairs.
TestBitmapFont sampleFont() {
    // The three numbers for each glyph are width, height and advance. Later expectations come from
    // them: x is 9 high and A is 13 high, which gives the metrics (9, 13), and a line height of 22
    // with base 17 leaves 5 below the baseline.
    TestBitmapFont file;
    file.lineHeight = 22;
    file.base = 17;
    file.addFixedGlyphs({'a'}, 9, 10, 11);
    file.addFixedGlyphs({'x'}, 8, 9, 9);
    file.addFixedGlyphs({'A'}, 12, 13, 13);
    // The pairs are ordered and have opposite signs, so a lookup that swaps its arguments or loses
    // the sign gives a different answer.
    file.kerning = {{'A', 'a', -2}, {'a', 'x', 3}};
    return file;
}

// Gives each test a system whose resource directory is an empty temporary folder, so a font or
// page is found there only if the test writes it first.
class BitmapFontTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, because the next line already uses the system. A
        // failed ASSERT here keeps the test body from running.
        SystemTest::SetUp();
        ASSERT_TRUE(system().resourceLocator->addResourceDirectory(resources.path().c_str(), 0));
    }

    qen::test::TemporaryDirectory resources;
};

// --- the file format ---

TEST(BitmapFontEmptyTest, StartsWithoutPagesOrGlyphs) {
    BitmapFont font;
    EXPECT_TRUE(font.m_pages.empty());
    EXPECT_TRUE(font.m_characters.empty());
    EXPECT_TRUE(font.m_kerning.empty());
    EXPECT_EQ(font.m_lineHeight, 0);
    // The class name is reported without its namespace.
    EXPECT_STREQ(font.getDynamicClassName(), "BitmapFont");
}

TEST_F(BitmapFontTest, ReadsEveryFieldOfTheInfoAndCommonBlocks) {
    // Neighbouring fields get different values below, so reading two of them in the wrong order or
    // at the wrong offset shows up as a mismatch.
    TestBitmapFont file = sampleFont();
    file.fontSize = -24;
    file.charSet = 7;
    file.stretch = 90;
    file.antialiasing = 4;
    file.padding[0] = 1, file.padding[1] = 2, file.padding[2] = 3, file.padding[3] = 4;
    file.spacing[0] = 5, file.spacing[1] = 6;
    file.outline = 2;
    file.commonBits = 0x80;
    file.channels[0] = 1, file.channels[1] = 2, file.channels[2] = 3, file.channels[3] = 4;
    file.pages = 2;
    BitmapFont font;
    ASSERT_TRUE(load(font, file.bytes()));
    EXPECT_EQ(font.m_fontSize, -24);
    // The info bits are not set by this test, so the writer's default of 1 is what arrives, and it
    // is also what makes the ids count as Unicode.
    EXPECT_EQ(font.m_infoBits, 1);
    EXPECT_TRUE(font.m_unicodeIds);
    EXPECT_EQ(font.m_charSet, 7);
    EXPECT_EQ(font.m_stretch, 90);
    EXPECT_EQ(font.m_antialiasing, 4);
    // Four fields are checked in one number, one decimal digit each: 1 + 10·2 + 100·3 + 1000·4 =
    // 4321. Any two of them exchanged would give other digits, so this also fixes the file order
    // up, right, down, left.
    EXPECT_EQ(font.m_paddingUp + 10 * font.m_paddingRight + 100 * font.m_paddingDown +
                  1000 * font.m_paddingLeft,
              4321);
    EXPECT_EQ(font.m_spacingHorizontal, 5);
    EXPECT_EQ(font.m_spacingVertical, 6);
    EXPECT_EQ(font.m_outline, 2);
    EXPECT_EQ(font.m_faceName, "Test Sans");
    EXPECT_EQ(font.m_lineHeight, 22);
    EXPECT_EQ(font.m_base, 17);
    EXPECT_EQ(font.m_textureWidth, 256);
    EXPECT_EQ(font.m_textureHeight, 128);
    EXPECT_EQ(font.m_pageCount, 2);
    EXPECT_EQ(font.m_commonBits, 0x80);
    // The same digit packing fixes the channel order alpha, red, green, blue.
    EXPECT_EQ(font.m_alphaChannel + 10 * font.m_redChannel + 100 * font.m_greenChannel +
                  1000 * font.m_blueChannel,
              4321);
    EXPECT_EQ(font.m_characters.size(), 3u);
    EXPECT_EQ(font.getKerning('A', 'a'), -2);
    EXPECT_EQ(font.getKerning('a', 'x'), 3);
    EXPECT_EQ(font.getKerning('x', 'a'), 0); // pairs are ordered
    EXPECT_EQ(font.getKerning('a', 'a'), 0);
    EXPECT_TRUE(font.m_pages.empty()); // pages come with loadFromResources only
}

TEST_F(BitmapFontTest, WindowsCodePageIdsBecomeCodePoints) {
    TestBitmapFont file;
    // Without the Unicode bit the ids are Windows-1252 bytes. 0x80 is the euro sign U+20AC and
    // 0x9F is U+0178, while 0x41 and 0xE9 have the same value in both.
    file.infoBits = 0;
    file.addFixedGlyphs({0x80, 0x41, 0xE9, 0x9F}, 4, 4, 5);
    file.kerning = {{0x80, 0x41, -1}, {0x41, 0x9F, 2}};
    BitmapFont font;
    qen::test::LogLines log;
    ASSERT_TRUE(load(font, file.bytes()));
    EXPECT_FALSE(font.m_unicodeIds);
    for (uint32_t codePoint : {0x20ACu, 0x41u, 0xE9u, 0x178u})
        EXPECT_EQ(font.m_characters.count(codePoint), 1u) << std::hex << codePoint;
    // The glyph is stored under the translated code point only, so the raw byte finds nothing.
    EXPECT_EQ(font.m_characters.count(0x80), 0u);
    // Kerning ids go through the same translation as glyph ids; otherwise the pairs would never
    // match the text's code points.
    EXPECT_EQ(font.getKerning(0x20AC, 'A'), -1);
    EXPECT_EQ(font.getKerning('A', 0x178), 2);
    EXPECT_EQ(log.count(qen::logging::Warning, "invalid codepoint"), 0);
}

TEST_F(BitmapFontTest, IdsOutsideTheCodePageAreWarnedAboutAndKeptApart) {
    TestBitmapFont file;
    file.infoBits = 0;
    // 0x81 has no Windows-1252 character, 300 is no byte at all.
    file.addFixedGlyphs({0x81, 300, 'b'}, 4, 4, 5);
    // The first and last pair each contain a byte without a character, one on the left and one on
    // the right, and the middle pair is valid. That makes two kerning warnings.
    file.kerning = {{0x81, 'b', 1}, {'b', 'b', 2}, {'b', 0x8D, 3}};
    BitmapFont font;
    qen::test::LogLines log;
    ASSERT_TRUE(load(font, file.bytes()));
    EXPECT_EQ(log.count(qen::logging::Warning, "invalid codepoint in bitmapfont kerning"), 2);
    // This text is also the beginning of the kerning message, so the count covers both kinds: two
    // glyphs (0x81 and 300) plus two pairs makes 4.
    EXPECT_EQ(log.count(qen::logging::Warning, "invalid codepoint in bitmapfont"), 4);
    // Both bad glyph ids become the same key, so they share one entry and cannot be mistaken for a
    // real character.
    EXPECT_EQ(font.m_characters.count(0xFFFFFFFFu), 1u);
    EXPECT_EQ(font.m_characters.count('b'), 1u);
    EXPECT_EQ(font.getKerning(0xFFFFFFFFu, 'b'), 1); // stored all the same
    EXPECT_EQ(font.getKerning('b', 'b'), 2);
}

TEST_F(BitmapFontTest, BlockSizesThatHoldNoRecordsAreRead) {
    struct Row {
        const char* name;
        // Sizes to claim in the block headers, whatever is really written. -1 leaves the writer's
        // own correct size in place, so the negative row has to use another number, -20.
        int32_t charsSize, kerningSize;
        // Whether the records themselves are put into the file behind the header.
        bool glyphsWritten, pairsWritten;
        // How many glyphs and pairs the font should hold after the load.
        size_t glyphs, pairs;
    };
    const Row rows[] = {
        // 19 bytes hold no record: the kerning block follows the chars block's header.
        {"chars size 19", 19, -1, false, true, 0, 1},
        {"chars size 0", 0, -1, false, true, 0, 1},
        {"negative chars size", -20, -1, false, true, 0, 1},
        {"kerning size 9", -1, 9, true, false, 3, 0},
        {"kerning size 0", -1, 0, true, false, 3, 0},
        // A size that is no whole number of records reads the whole ones.
        {"chars size 79", 79, -1, true, true, 3, 1},
        {"kerning size 19", -1, 19, true, true, 3, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestBitmapFont file = sampleFont();
        file.kerning = {{'a', 'x', -4}};
        // The reader moves on by whole records only, here none. Glyph bytes left in the file would
        // then be taken for the header of the kerning block. For the same reason, size 79 reads 79
        // / 20 = 3 glyphs and continues after 60 bytes, not 79.
        if (!row.glyphsWritten)
            file.glyphs.clear();
        if (!row.pairsWritten)
            file.kerning.clear();
        file.charsBlockSize = row.charsSize;
        file.kerningBlockSize = row.kerningSize;
        BitmapFont font;
        ASSERT_TRUE(load(font, file.bytes()));
        EXPECT_EQ(font.m_characters.size(), row.glyphs);
        EXPECT_EQ(font.m_kerning.size(), row.pairs);
        // A pair that was not read answers 0, the same as a pair that never existed.
        EXPECT_EQ(font.getKerning('a', 'x'), row.pairs ? -4 : 0);
    }
}

TEST_F(BitmapFontTest, BrokenFilesFailAndLeaveTheFontAsItWas) {
    struct Row {
        // A row can damage the font description before it is written, the finished bytes
        // afterwards, or both. Plain function pointers are enough because the lambdas capture
        // nothing.
        const char* name;
        void (*editFile)(TestBitmapFont&);
        void (*editBytes)(std::string&);
    };
    const auto keepFile = [](TestBitmapFont&) {};
    const auto keepBytes = [](std::string&) {};
    // The block numbers are 1 info, 2 common, 3 pages, 4 chars and 5 kerning, and the reader wants
    // all five in that order. A page side of 0 has to fail because texture coordinates are divided
    // by it. A kerning size of 30 claims three records of 10 bytes where only two are written.
    const Row rows[] = {
        {"wrong magic", keepFile, [](std::string& bytes) { bytes[1] = 'N'; }},
        {"version 4", [](TestBitmapFont& file) { file.version = 4; }, keepBytes},
        {"common block first",
         [](TestBitmapFont& file) {
             file.blockOrder = {2, 1, 3, 4, 5};
         },
         keepBytes},
        {"chars before pages",
         [](TestBitmapFont& file) {
             file.blockOrder = {1, 2, 4, 3, 5};
         },
         keepBytes},
        {"no kerning block",
         [](TestBitmapFont& file) {
             // The kerning block is required even though a font could do without pairs.
             file.blockOrder = {1, 2, 3, 4};
         },
         keepBytes},
        {"no pages block",
         [](TestBitmapFont& file) {
             file.blockOrder = {1, 2, 4, 5};
         },
         keepBytes},
        {"page width 0", [](TestBitmapFont& file) { file.scaleW = 0; }, keepBytes},
        {"page height 0", [](TestBitmapFont& file) { file.scaleH = 0; }, keepBytes},
        {"chars beyond the end", [](TestBitmapFont& file) { file.charsBlockSize = 1000; }, keepBytes},
        {"kerning beyond the end", [](TestBitmapFont& file) { file.kerningBlockSize = 30; }, keepBytes},
        {"face name without its end", [](TestBitmapFont& file) { file.blockOrder = {1}; },
         [](std::string& bytes) { bytes.pop_back(); }},
        {"empty", keepFile, [](std::string& bytes) { bytes.clear(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BitmapFont font;
        // The font starts with good contents so that there is something to lose. A failing load on
        // an empty font could not show whether old values survive.
        ASSERT_TRUE(load(font, sampleFont().bytes()));
        TestBitmapFont file = sampleFont();
        // The second file differs in line height, face name and number of glyphs. If the reader
        // stored fields while still parsing, a file that breaks only in its last block would leave
        // 99, "Other" or the glyph q behind.
        file.lineHeight = 99;
        file.faceName = "Other";
        file.addFixedGlyphs({'q'}, 3, 3, 3);
        row.editFile(file);
        std::string bytes = file.bytes();
        row.editBytes(bytes);
        EXPECT_FALSE(load(font, bytes));
        EXPECT_EQ(font.m_lineHeight, 22);
        EXPECT_EQ(font.m_faceName, "Test Sans");
        EXPECT_EQ(font.m_characters.size(), 3u);
        EXPECT_EQ(font.m_characters.count('q'), 0u);
        EXPECT_EQ(font.getKerning('A', 'a'), -2);
    }
}

TEST_F(BitmapFontTest, EveryTruncationOfAFileFails) {
    const std::string bytes = sampleFont().bytes();
    // Covers cuts inside a field, inside a record and exactly between two blocks. The last kind
    // fails because a required block is then absent, and the full length is left out because it
    // must succeed.
    for (size_t length = 0; length < bytes.size(); ++length) {
        // A copy of exactly that length, so reading past it is caught by the sanitizers.
        const std::string cut = bytes.substr(0, length);
        BitmapFont font;
        EXPECT_FALSE(load(font, cut)) << length;
    }
    BitmapFont font;
    // The uncut bytes load, so the failures above come from the cut and not from the sample
    // itself.
    EXPECT_TRUE(load(font, bytes));
    // A null pointer with a size other than 0 has to be refused before any byte is read.
    EXPECT_FALSE(font.loadFromMemory(ConstByteSpan{nullptr, 20}));
}

TEST_F(BitmapFontTest, GlyphsOnMissingPagesAreSkippedWithOneWarning) {
    TestBitmapFont file = sampleFont();
    file.pages = 2;
    file.addFixedGlyphs({'p', 'q'}, 4, 4, 5);
    // Glyphs 0 to 2 are a, x and A, so 3 and 4 are p and q. With two pages the valid indices are 0
    // and 1: page 2 is the first one out of range, 200 is far out, and the 1 given to a is the
    // last valid one.
    file.glyphs[3].page = 2;
    file.glyphs[4].page = 200;
    file.glyphs[0].page = 1;
    BitmapFont font;
    qen::test::LogLines log;
    ASSERT_TRUE(load(font, file.bytes()));
    EXPECT_EQ(log.count(qen::logging::Warning, "invalid page in bitmapfont"), 1);
    EXPECT_EQ(font.m_characters.count('p'), 0u);
    EXPECT_EQ(font.m_characters.count('q'), 0u);
    // This has to stay an ASSERT before the next line, since operator[] would insert an empty
    // glyph if a were absent.
    ASSERT_EQ(font.m_characters.count('a'), 1u);
    EXPECT_EQ(font.m_characters['a'].page, 1);
}

// --- metrics ---

float glyphBaseAnswer = 0;
// Remembers the metrics the font passed to the platform; it is a global because the callback is a
// plain function without state.
IVec2<unsigned> glyphBaseAsked;
float answerGlyphBase(const IVec2<unsigned>& metrics) {
    glyphBaseAsked = metrics;
    return glyphBaseAnswer;
}

TEST_F(BitmapFontTest, MetricsComeFromTheGlyphsAndTheLineBox) {
    // The glyph base is asked for during the load, so the callback has to be connected before it.
    system().delegateGetGlyphBase.connect(&answerGlyphBase);
    TestBitmapFont file = sampleFont();
    file.scaleW = 200;
    file.scaleH = 50;
    // A y offset far above the baseline wraps in 16 bits, as the format's fields do.
    file.addFixedGlyphs({'w'}, 4, 4, 5);
    file.glyphs.back().yOffset = -32000;
    file.glyphs.back().x = 30;
    file.glyphs.back().y = 20;
    file.glyphs.back().xOffset = -3;
    file.glyphs.back().channel = 4;

    struct Row {
        float answer;
        int expected;
    };
    // The platform's answer is cut towards zero: 7.9 becomes 7, and -2.5 becomes -2 where rounding
    // down would give -3. A new font is loaded for each answer.
    for (const Row row : {Row{7.9f, 7}, Row{-2.5f, -2}, Row{0.0f, 0}}) {
        glyphBaseAnswer = row.answer;
        BitmapFont font;
        ASSERT_TRUE(load(font, file.bytes()));
        EXPECT_EQ(font.m_glyphBase, row.expected);
        // The question carries x-height and cap height, 9 and 13, so it can be asked only after
        // the glyphs have been read.
        EXPECT_EQ(glyphBaseAsked, IVec2<unsigned>(9, 13));
        EXPECT_EQ(font.m_xHeight, 9);
        EXPECT_EQ(font.m_capHeight, 13);
        EXPECT_EQ(font.m_glyphMetrics, IVec2<uint32_t>(9, 13));
        // Vertical positions are measured from the baseline with down positive: the top is -base =
        // -17 and the bottom is lineHeight - base = 22 - 17 = 5.
        EXPECT_EQ(font.m_top, -17);
        EXPECT_EQ(font.m_bottom, 5);
        EXPECT_FLOAT_EQ(font.m_inverseTextureWidth, 1.0f / 200);
        EXPECT_FLOAT_EQ(font.m_inverseTextureHeight, 1.0f / 50);

        const BitmapFont::Character& w = font.m_characters['w'];
        // The stored offset is the file's offset less the base, so it counts from the baseline and
        // not from the line's top. The sum here is 33519, which as int16_t is -32017, the same as
        // -32000 - 17.
        EXPECT_EQ(w.yOffset, int16_t(-32000 - 17 + 65536));
        EXPECT_EQ(w.xOffset, -3);
        EXPECT_EQ(w.xAdvance, 5);
        EXPECT_EQ(w.channel, 4);
        EXPECT_EQ(w.page, 0);
        EXPECT_FLOAT_EQ(w.textureLeft, 30.0f / 200);
        EXPECT_FLOAT_EQ(w.textureTop, 20.0f / 50);
        // The right edge is x plus width, (30 + 4) / 200, and the bottom edge below is (20 + 4) /
        // 50.
        EXPECT_FLOAT_EQ(w.textureRight, 34.0f / 200);
        EXPECT_FLOAT_EQ(w.textureBottom, 24.0f / 50);
        // 'a' is 10 high, its top 10 above the baseline.
        EXPECT_EQ(font.m_characters['a'].yOffset, -10);
    }
}

TEST_F(BitmapFontTest, FontWithoutXOrCapitalAHasZeroMetrics) {
    TestBitmapFont file;
    // The b is 6 high, yet it does not stand in for x or A: only those two letters set the
    // metrics.
    file.addFixedGlyphs({'b'}, 4, 6, 5);
    BitmapFont font;
    ASSERT_TRUE(load(font, file.bytes()));
    EXPECT_EQ(font.m_glyphMetrics, IVec2<uint32_t>(0, 0));
}

// --- glyphs from the platform ---

std::set<unsigned> refused;
// Counts the glyphs really drawn; a refused code point returns before the increment.
int generated = 0;
// Draws a glyph 3 + (code point mod 5) wide and 12 high; refuses the code points in `refused`.
bool fakeGenerator(const IVec2<unsigned>&, unsigned codePoint, qen::Image& image) {
    if (refused.count(codePoint))
        return false;
    ++generated;
    image.initialize(204, {int(3 + codePoint % 5), 12});
    // Sets every byte of the first plane, so the glyph is a solid block.
    for (int i = 0; i < image.m_planeBytes[0]; ++i)
        image.m_planeData[0][i] = 255;
    return true;
}

// Adds a fake platform and a loaded two-page font, so a test can tell whether a glyph came from
// the file or was drawn on demand.
class PlatformGlyphTest : public BitmapFontTest {
protected:
    void SetUp() override {
        BitmapFontTest::SetUp();
        // These are globals that outlive a test, so what an earlier one refused or counted has to
        // be cleared.
        refused.clear();
        generated = 0;
        // Cut to 14 during the load, which is where the y offset of -14 for drawn glyphs comes
        // from.
        glyphBaseAnswer = 14.6f;
        system().delegateGetGlyphBase.connect(&answerGlyphBase);
        system().delegateGenerateGlyph.connect(&fakeGenerator);
        TestBitmapFont file = sampleFont();
        file.pages = 2;
        ASSERT_TRUE(load(font, file.bytes()));
        // Stand-ins for the file's two pages.
        font.m_pages.emplace_back(qen::Sprite::createFromResource("a.png"));
        // A load from memory leaves the page list empty although the file names two pages. Filling
        // it by hand makes the next free index 2, as it would be for a font loaded with its pages.
        font.m_pages.emplace_back(qen::Sprite::createFromResource("b.png"));
    }

    BitmapFont font;
};

TEST_F(PlatformGlyphTest, FileGlyphsNeedNoPlatform) {
    BitmapFont::Character* a = font.getCharacter('a');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->width, 9);
    EXPECT_EQ(generated, 0);
    EXPECT_EQ(font.m_pages.size(), 2u);
}

TEST_F(PlatformGlyphTest, AMissingCodePointBecomesAPageOfItsOwnOnce) {
    BitmapFont::Character* omega = font.getCharacter(0x3A9);
    ASSERT_NE(omega, nullptr);
    EXPECT_EQ(generated, 1);
    ASSERT_EQ(font.m_pages.size(), 3u);
    // The new glyph's page is the size of the list before it was added, 2.
    EXPECT_EQ(omega->page, 2);
    // The page is the very sprite the system keeps for these metrics and this code point, not a
    // second copy.
    EXPECT_EQ(font.m_pages[2].get(), system().getSprite(IVec2<unsigned>(9, 13), 0x3A9));
    // 0x3A9 is 937, and 937 % 5 is 2, so the fake draws it 5 wide. The advance equals the width,
    // with no gap added.
    const int width = 3 + 0x3A9 % 5;
    EXPECT_EQ(omega->width, width);
    EXPECT_EQ(omega->height, 12);
    EXPECT_EQ(omega->xAdvance, width);
    EXPECT_EQ(omega->xOffset, 0);
    // The drawn image is placed by the platform's glyph base, not by the font file's base of 17.
    EXPECT_EQ(omega->yOffset, -14);
    EXPECT_EQ(omega->x, 0);
    EXPECT_EQ(omega->y, 0);
    // The glyph fills its page, so the texture coordinates run from 0 to 1 in both directions.
    EXPECT_EQ(omega->textureLeft, 0.0f);
    EXPECT_EQ(omega->textureTop, 0.0f);
    EXPECT_EQ(omega->textureRight, 1.0f);
    EXPECT_EQ(omega->textureBottom, 1.0f);

    // The second request returns the entry made by the first; without that, each use of the
    // character would add another page.
    EXPECT_EQ(font.getCharacter(0x3A9), omega);
    EXPECT_EQ(font.m_pages.size(), 3u);
    EXPECT_EQ(generated, 1);
    // The next one takes the next page.
    EXPECT_EQ(font.getCharacter(0x5D0)->page, 3);
}

TEST_F(PlatformGlyphTest, ACodePointNoOneDrawsShowsTheBullet) {
    refused = {0xE000};
    BitmapFont::Character* missing = font.getCharacter(0xE000);
    ASSERT_NE(missing, nullptr);
    // The caller gets the bullet's own entry, not a copy. The first request already had the bullet
    // drawn, so asking for it here adds no page.
    EXPECT_EQ(missing, font.getCharacter(0x2022));
    EXPECT_EQ(font.m_pages.size(), 3u); // the bullet's page alone
    // Page -1 says that this code point has no page of its own, which keeps it apart from a drawn
    // glyph.
    EXPECT_EQ(font.m_characters[0xE000].page, -1);
    EXPECT_EQ(font.getCharacter(0xE000), missing);
    EXPECT_EQ(font.m_pages.size(), 3u);
}

TEST_F(PlatformGlyphTest, WithoutABulletThereIsNothing) {
    refused = {0xE000, 0x2022};
    EXPECT_EQ(font.getCharacter(0xE000), nullptr);
    // Asking for the bullet itself also ends in null, so the fallback does not go on looking for a
    // fallback. Callers have to be ready for a null character.
    EXPECT_EQ(font.getCharacter(0x2022), nullptr);
    EXPECT_EQ(font.m_pages.size(), 2u);
}

// --- resources ---

TEST_F(BitmapFontTest, MissingFontFileIsLoggedByNameWithExtension) {
    BitmapFont font;
    qen::test::LogCapture log;
    EXPECT_FALSE(font.loadFromResources("font-tahoma-12"));
    EXPECT_NE(log.text().find("cant resolve path for resource 'font-tahoma-12.fnt'"), std::string::npos);
    EXPECT_TRUE(font.m_pages.empty());
}

TEST_F(BitmapFontTest, FontFileThatIsNotUnderstoodLeavesTheFontAsItWas) {
    // The magic, version 3 and the first block's number are right, but the file ends before that
    // block's size. It is therefore found and opened, and only the parsing fails.
    resources.write("font-tahoma-16.fnt", "BMF\x03\x01");
    BitmapFont font;
    // One page is put in beforehand to show that a failed load does not clear the page list
    // either.
    font.m_pages.emplace_back(qen::Sprite::createFromResource("kept.png"));
    qen::test::LogCapture log;
    EXPECT_FALSE(font.loadFromResources("font-tahoma-16"));
    // Without this message the failure must come from the contents, which separates this case from
    // a missing file.
    EXPECT_EQ(log.text().find("cant resolve path"), std::string::npos);
    EXPECT_EQ(font.m_pages.size(), 1u);
    EXPECT_TRUE(font.m_characters.empty());
}

TEST_F(BitmapFontTest, MissingFontStaysEmptyInTheSystemsCache) {
    qen::test::LogCapture log;
    BitmapFont* font = system().getFont("font-none");
    // The system hands out an empty font for an unknown name rather than null, so callers can use
    // the pointer but may find no pages or glyphs.
    ASSERT_NE(font, nullptr);
    EXPECT_NE(log.text().find("cant resolve path for resource 'font-none.fnt'"), std::string::npos);
    EXPECT_TRUE(font->m_pages.empty());
    // The failed font stays cached, and asking again returns the same object.
    EXPECT_EQ(system().getFont("font-none"), font);
}

class GeneratedFontTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        // Uses the packages made by the build instead of a temporary folder, so these tests depend
        // on the fonts having been generated.
        system().resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
    }
};

TEST_F(GeneratedFontTest, LoadsWithItsPagesFromTheResourcePackage) {
    BitmapFont font;
    ASSERT_TRUE(font.loadFromResources("font-tahoma-24s"));
    EXPECT_EQ(font.m_fontSize, 24);
    EXPECT_TRUE(font.m_unicodeIds);
    EXPECT_GT(font.m_lineHeight, 24);
    EXPECT_GT(font.m_base, 12);
    EXPECT_LT(font.m_base, font.m_lineHeight);
    // With no pages the loop below would check nothing and still pass.
    ASSERT_GE(font.m_pageCount, 1);
    ASSERT_EQ(font.m_pages.size(), size_t(font.m_pageCount));
    for (int i = 0; i < font.m_pageCount; ++i) {
        qen::Sprite* page = font.m_pages[size_t(i)].get();
        // A page's name is the font's name, a dash, the page index and .png, for example
        // font-tahoma-24s-0.png. The font shares the sprite that the system caches under that
        // name.
        EXPECT_EQ(page, system().getSprite(("font-tahoma-24s-" + std::to_string(i) + ".png").c_str()));
        EXPECT_TRUE(page->m_intensityToAlpha);
        EXPECT_TRUE(page->m_gammaCorrectAlpha);
    }

    // Every ASCII character is in the file, and the glyph boxes hold the coverage: ink inside
    // 'H', none in the spacing row above it.
    for (uint32_t c = 0x21; c < 0x7F; ++c)
        ASSERT_EQ(font.m_characters.count(c), 1u) << c;
    const BitmapFont::Character& h = font.m_characters['H'];
    EXPECT_GT(font.m_xHeight, 8);
    EXPECT_GT(font.m_capHeight, font.m_xHeight);
    qen::Sprite* page = font.m_pages[size_t(h.page)].get();
    // The sums below use the font's texture width as the length of a row, which is right only if
    // the sprite has exactly that size.
    ASSERT_EQ(page->getSize(), IVec2<int>(font.m_textureWidth, font.m_textureHeight));
    ASSERT_EQ(page->getFormat(), 205); // alpha only
    const unsigned char* alpha = page->getData();
    ASSERT_NE(alpha, nullptr);
    int ink = 0;
    // With one byte per pixel, pixel (x, y) is at y · width + x. Each byte above 128, about half
    // covered, counts as one pixel of ink.
    for (int y = h.y; y < h.y + h.height; ++y)
        for (int x = h.x; x < h.x + h.width; ++x)
            ink += alpha[y * font.m_textureWidth + x] > 128;
    // More than a third of the box must be inked, which a box pointing at an empty part of the
    // texture would not reach.
    EXPECT_GT(ink, h.width * h.height / 3);
    // The row just above the box has to be empty, or filtering could draw a neighbour's ink along
    // the glyph's edge. The index needs the box to start at row 1 or lower down.
    for (int x = h.x; x < h.x + h.width; ++x)
        EXPECT_EQ(alpha[(h.y - 1) * font.m_textureWidth + x], 0);
}

} // namespace
