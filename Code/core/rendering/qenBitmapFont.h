// qen::BitmapFont: one font face at one pixel size, read from an AngelCode BMFont binary
// resource (version 3 or lower) whose glyph pages are image resources drawn through sprites.
// The System's font cache creates one per font name and fills it with loadFromResources. A code
// point the file lacks is drawn by the platform on first use and becomes a page of its own.
#pragma once

#include "core/rendering/qenSprite.h"
#include "core/types/qenByteSpan.h"
#include "core/types/qenContainers.h"
#include "core/types/qenMath.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <bitset>
#include <cstddef>
#include <cstdint>

namespace qen {

// An ordered pair of code points that has a kerning amount.
struct BitmapFontKerning {
    uint32_t first = 0;
    uint32_t second = 0;

    bool operator==(const BitmapFontKerning&) const = default;
    struct Hash {
        std::size_t operator()(const BitmapFontKerning& pair) const { return pair.first ^ pair.second; }
    };
};

class BitmapFont : public Object {
    QEN_OBJECT(BitmapFont)
public:
    // One glyph: its rectangle on a page and how it sits on the baseline.
    struct Character {
        float textureLeft = 0, textureTop = 0, textureRight = 0, textureBottom = 0;
        int32_t page = -1; // -1: a record without a glyph
        uint16_t x = 0, y = 0;
        uint16_t width = 0, height = 0;
        int16_t xOffset = 0;
        int16_t yOffset = 0; // top of the rectangle relative to the baseline
        int16_t xAdvance = 0;
        uint8_t channel = 0;
    };

    // An empty font: no pages, no glyphs.
    BitmapFont() = default;
    ~BitmapFont() override = default;

    // Fills the font from the resource name + ".fnt" and its page images. False, with the font
    // left as it was, when the resource is missing (the buffer logs it) or cannot be parsed.
    bool loadFromResources(const String& name);
    // Parses a BMFont binary file into the font's metrics, glyph records and kerning pairs; the
    // pages are left alone. Every read is checked against the length: a file that ends early, a
    // wrong magic or version, a block out of order, a missing kerning block or a page size of 0
    // gives false, and the font keeps what it had.
    bool loadFromMemory(const ConstByteSpan& bytes);

    // The glyph record of a code point: the file's, else one the platform draws now (a page of
    // its own), else the bullet's; null when even the bullet cannot be drawn. The record belongs
    // to the font and stays valid while the font lives.
    Character* getCharacter(uint32_t codePoint);
    // The kerning amount of the ordered pair, 0 when the file has none.
    int getKerning(uint32_t first, uint32_t second) const {
        // Text layout asks for every pair of neighbours; few code points start a pair.
        if (!m_kerningFirsts.test(first < KerningFirstsAny ? first : KerningFirstsAny))
            return 0;
        const auto found = m_kerning.find(BitmapFontKerning{first, second});
        return found == m_kerning.end() ? 0 : found->second;
    }

    // Kept from the file's info block.
    int16_t m_fontSize = 0;
    uint8_t m_infoBits = 0;
    uint8_t m_charSet = 0;
    uint16_t m_stretch = 0;
    uint8_t m_antialiasing = 0;
    uint8_t m_paddingUp = 0, m_paddingRight = 0, m_paddingDown = 0, m_paddingLeft = 0;
    uint8_t m_spacingHorizontal = 0, m_spacingVertical = 0;
    uint8_t m_outline = 0;
    String m_faceName;
    bool m_unicodeIds = false;
    // Line metrics in pixels: distance between baselines, and from a line's top to its baseline.
    uint16_t m_lineHeight = 0;
    uint16_t m_base = 0;
    uint16_t m_textureWidth = 0, m_textureHeight = 0;
    uint16_t m_pageCount = 0;
    uint8_t m_commonBits = 0;
    uint8_t m_alphaChannel = 0, m_redChannel = 0, m_greenChannel = 0, m_blueChannel = 0;
    UnorderedMap<uint32_t, Character> m_characters;
    UnorderedMap<BitmapFontKerning, int16_t, BitmapFontKerning::Hash> m_kerning;
    // The code points below 128 that begin a kerning pair, and at KerningFirstsAny whether any
    // code point from 128 on does; kept with m_kerning by loadFromMemory.
    static constexpr uint32_t KerningFirstsAny = 128;
    std::bitset<KerningFirstsAny + 1> m_kerningFirsts;
    int32_t m_xHeight = 0;
    int32_t m_capHeight = 0;
    float m_inverseTextureWidth = 0, m_inverseTextureHeight = 0;
    // The file's pages first, then one page per glyph the platform made.
    Vector<SmartPointer<Sprite>> m_pages;
    // (x-height, cap height): the key under which the platform matches its own font.
    IVec2<uint32_t> m_glyphMetrics;
    int32_t m_glyphBase = 0;
    int32_t m_top = 0;    // top of a line relative to its baseline
    int32_t m_bottom = 0; // bottom of a line relative to its baseline
};

} // namespace qen
