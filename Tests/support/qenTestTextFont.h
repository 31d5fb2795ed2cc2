// qen::test::makeTestTextFont: the font of the text layout tests, built from qenTestBitmapFont.h:
// line height 20, baseline 16, every glyph 10 pixels apart, one alpha page sprite of a white
// 256×128 picture. Letters, digits and three Hebrew letters (U+05D0 to U+05D2) are 8×12 boxes
// standing on the baseline, the space and the bullet have no box, and "W" is 30 wide with an
// advance of 30, wider than a narrow wrap width.
#pragma once

#include "core/rendering/qenBitmapFont.h"
#include "core/rendering/qenSprite.h"
#include "core/types/qenSmartPointer.h"
#include "support/qenTestBitmapFont.h"

#include <cstdint>
#include <vector>

namespace qen::test {

inline constexpr int TestTextAdvance = 10;
inline constexpr int TestTextLineHeight = 20;
inline constexpr int TestTextBase = 16;
inline constexpr int TestTextGlyphWidth = 8;
inline constexpr int TestTextGlyphHeight = 12;

inline TestBitmapFont testTextFontFile() {
    TestBitmapFont file;
    file.lineHeight = TestTextLineHeight;
    file.base = TestTextBase;
    std::vector<uint32_t> ids;
    for (uint32_t c = 'a'; c <= 'z'; ++c)
        ids.push_back(c);
    for (uint32_t c = 'A'; c <= 'V'; ++c)
        ids.push_back(c);
    for (uint32_t c = '0'; c <= '9'; ++c)
        ids.push_back(c);
    for (uint32_t c : {0x5D0u, 0x5D1u, 0x5D2u, uint32_t('.'), uint32_t(',')})
        ids.push_back(c);
    for (uint32_t id : ids)
        file.addFixedGlyphs({id}, TestTextGlyphWidth, TestTextGlyphHeight, TestTextAdvance);
    // Glyphs without a box: they advance but add no quad.
    for (uint32_t id : {uint32_t(' '), 0x2022u}) {
        TestGlyph blank;
        blank.id = id;
        blank.xAdvance = TestTextAdvance;
        file.glyphs.push_back(blank);
    }
    TestGlyph wide;
    wide.id = 'W';
    wide.x = 200;
    wide.y = 40;
    wide.width = 30;
    wide.height = TestTextGlyphHeight;
    wide.yOffset = int16_t(TestTextBase - TestTextGlyphHeight);
    wide.xAdvance = 30;
    file.glyphs.push_back(wide);
    return file;
}

// The font read from `file`, with one white alpha page as its page sprite.
inline SmartPointer<BitmapFont> makeTestTextFont(const TestBitmapFont& file = testTextFontFile()) {
    SmartPointer<BitmapFont> font(new BitmapFont());
    const std::string bytes = file.bytes();
    font->loadFromMemory(
        ConstByteSpan{reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size())});
    std::vector<unsigned char> white(size_t(file.scaleW) * file.scaleH, 255);
    font->m_pages.push_back(Sprite::createFromExternal(file.scaleW, file.scaleH, 205, white.data()));
    return font;
}

} // namespace qen::test
