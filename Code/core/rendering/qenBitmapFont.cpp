// qen::BitmapFont: reading the BMFont binary format (five blocks, little-endian, every read
// checked against the length), loading the page sprites, and the glyph lookup that falls back
// to platform-drawn glyphs and then to the bullet.
#include "core/rendering/qenBitmapFont.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenBuffer.h"

#include <utility>

namespace qen {

namespace {

// Block types in the order a file must hold them.
enum BlockType : uint8_t { BlockInfo = 1, BlockCommon = 2, BlockPages = 3, BlockChars = 4, BlockKerning = 5 };

constexpr uint32_t CharRecordBytes = 20;
constexpr uint32_t KerningRecordBytes = 10;
// The key of records whose id names no code point; no text produces it.
constexpr uint32_t InvalidCodePoint = 0xFFFFFFFFu;
constexpr uint32_t Bullet = 0x2022;

// A cursor over the file that refuses to read past its end: every read reports whether the
// bytes were there, and after a failed read the cursor stays failed.
class Reader {
public:
    explicit Reader(const ConstByteSpan& bytes)
        : m_data(bytes.data)
        , m_length(bytes.data ? bytes.length : 0) {}

    bool ok() const { return m_ok; }

    uint32_t le(unsigned count) {
        if (!m_ok || m_length - m_position < count) {
            m_ok = false;
            return 0;
        }
        uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i)
            value |= uint32_t(m_data[m_position + i]) << (8 * i);
        m_position += count;
        return value;
    }
    uint8_t u8() { return uint8_t(le(1)); }
    uint16_t u16() { return uint16_t(le(2)); }
    int16_t i16() { return int16_t(le(2)); }
    int32_t i32() { return int32_t(le(4)); }

    // A NUL-terminated text; fails when no NUL is left in the file.
    bool text(String* out) {
        if (!m_ok)
            return false;
        for (uint32_t end = m_position; end < m_length; ++end)
            if (m_data[end] == 0) {
                if (out)
                    out->assign(reinterpret_cast<const char*>(m_data + m_position), end - m_position);
                m_position = end + 1;
                return true;
            }
        m_ok = false;
        return false;
    }

    // Whether `count` records of `size` bytes follow.
    bool holds(uint32_t count, uint32_t size) const {
        return m_ok && uint64_t(count) * size <= m_length - m_position;
    }

private:
    const unsigned char* m_data;
    uint32_t m_length;
    uint32_t m_position = 0;
    bool m_ok = true;
};

// The key of a file id: the id itself in a Unicode font, else its Windows-1252 code point.
uint32_t keyOf(uint32_t id, bool unicode) {
    if (unicode)
        return id;
    const int32_t codePoint = util::unicode_from_cp1252(id > 255 ? -1 : int32_t(id));
    return codePoint < 0 ? InvalidCodePoint : uint32_t(codePoint);
}

} // namespace

bool BitmapFont::loadFromResources(const String& name) {
    Buffer file;
    if (!file.loadFromResource((name + ".fnt").c_str(), false))
        return false;
    if (!loadFromMemory(ConstByteSpan{file.data(), file.length()}))
        return false;
    m_pages.clear();
    System* system = internal::g_system;
    for (int i = 0; i < m_pageCount && system; ++i) {
        Sprite* page = system->getSprite(String::format("%s-%d.png", name.c_str(), i).c_str());
        // Pages hold coverage as grey levels; the glyphs are drawn white through their alpha.
        page->m_intensityToAlpha = true;
        page->m_gammaCorrectAlpha = true;
        m_pages.emplace_back(page);
    }
    return true;
}

bool BitmapFont::loadFromMemory(const ConstByteSpan& bytes) {
    Reader in(bytes);
    // Magic "BMF", a version the reader knows, and the info block first.
    if (in.u8() != 'B' || in.u8() != 'M' || in.u8() != 'F' || in.u8() > 3 || !in.ok())
        return false;
    if (in.u8() != BlockInfo)
        return false;
    in.le(4); // block sizes are not trusted: each block is read by its own layout

    // Everything is parsed into a fresh state and taken over only when the whole file is read.
    BitmapFont parsed;
    parsed.m_fontSize = in.i16();
    parsed.m_infoBits = in.u8();
    parsed.m_charSet = in.u8();
    parsed.m_stretch = in.u16();
    parsed.m_antialiasing = in.u8();
    parsed.m_paddingUp = in.u8();
    parsed.m_paddingRight = in.u8();
    parsed.m_paddingDown = in.u8();
    parsed.m_paddingLeft = in.u8();
    parsed.m_spacingHorizontal = in.u8();
    parsed.m_spacingVertical = in.u8();
    parsed.m_outline = in.u8();
    if (!in.text(&parsed.m_faceName))
        return false;
    parsed.m_unicodeIds = (parsed.m_infoBits & 1) != 0;

    if (in.u8() != BlockCommon || !in.ok())
        return false;
    in.le(4);
    parsed.m_lineHeight = in.u16();
    parsed.m_base = in.u16();
    parsed.m_textureWidth = in.u16();
    parsed.m_textureHeight = in.u16();
    parsed.m_pageCount = in.u16();
    parsed.m_commonBits = in.u8();
    parsed.m_alphaChannel = in.u8();
    parsed.m_redChannel = in.u8();
    parsed.m_greenChannel = in.u8();
    parsed.m_blueChannel = in.u8();
    // A page of no pixels has no texture coordinates.
    if (!in.ok() || parsed.m_textureWidth == 0 || parsed.m_textureHeight == 0)
        return false;
    parsed.m_inverseTextureWidth = 1.0f / float(parsed.m_textureWidth);
    parsed.m_inverseTextureHeight = 1.0f / float(parsed.m_textureHeight);

    // Page file names are not used: pages are found by the font's own name.
    if (in.u8() != BlockPages || !in.ok())
        return false;
    in.le(4);
    for (int i = 0; i < parsed.m_pageCount; ++i)
        if (!in.text(nullptr))
            return false;

    if (in.u8() != BlockChars || !in.ok())
        return false;
    const int32_t charsSize = in.i32();
    const uint32_t charCount =
        charsSize < int32_t(CharRecordBytes) ? 0 : uint32_t(charsSize) / CharRecordBytes;
    if (!in.holds(charCount, CharRecordBytes))
        return false;
    bool pageWarned = false;
    parsed.m_characters.reserve(charCount);
    for (uint32_t i = 0; i < charCount; ++i) {
        const uint32_t id = in.le(4);
        Character record;
        record.x = in.u16();
        record.y = in.u16();
        record.width = in.u16();
        record.height = in.u16();
        record.xOffset = in.i16();
        record.yOffset = int16_t(in.i16() - int16_t(parsed.m_base));
        record.xAdvance = in.i16();
        const uint8_t page = in.u8();
        record.channel = in.u8();
        // A glyph on a page the file does not have could never be drawn.
        if (page >= parsed.m_pageCount) {
            if (!pageWarned)
                QEN_LOG_WARNING << "invalid page in bitmapfont";
            pageWarned = true;
            continue;
        }
        record.page = page;
        record.textureLeft = float(record.x) * parsed.m_inverseTextureWidth;
        record.textureTop = float(record.y) * parsed.m_inverseTextureHeight;
        record.textureRight = float(record.x + record.width) * parsed.m_inverseTextureWidth;
        record.textureBottom = float(record.y + record.height) * parsed.m_inverseTextureHeight;
        const uint32_t key = keyOf(id, parsed.m_unicodeIds);
        if (key == InvalidCodePoint)
            QEN_LOG_WARNING << "invalid codepoint in bitmapfont";
        parsed.m_characters[key] = record;
    }

    // The kerning block is always there, empty in a font without pairs.
    if (in.u8() != BlockKerning || !in.ok())
        return false;
    const int32_t kerningSize = in.i32();
    const uint32_t pairCount = kerningSize <= 9 ? 0 : uint32_t(kerningSize) / KerningRecordBytes;
    if (!in.holds(pairCount, KerningRecordBytes))
        return false;
    parsed.m_kerning.reserve(pairCount);
    for (uint32_t i = 0; i < pairCount; ++i) {
        BitmapFontKerning pair{in.le(4), in.le(4)};
        const int16_t amount = in.i16();
        if (!parsed.m_unicodeIds) {
            pair = {keyOf(pair.first, false), keyOf(pair.second, false)};
            if (pair.first == InvalidCodePoint || pair.second == InvalidCodePoint)
                QEN_LOG_WARNING << "invalid codepoint in bitmapfont kerning";
        }
        parsed.m_kerning[pair] = amount;
    }

    const auto heightOf = [&parsed](uint32_t codePoint) {
        const auto found = parsed.m_characters.find(codePoint);
        return found == parsed.m_characters.end() ? 0 : int32_t(found->second.height);
    };

    m_fontSize = parsed.m_fontSize;
    m_infoBits = parsed.m_infoBits;
    m_charSet = parsed.m_charSet;
    m_stretch = parsed.m_stretch;
    m_antialiasing = parsed.m_antialiasing;
    m_paddingUp = parsed.m_paddingUp;
    m_paddingRight = parsed.m_paddingRight;
    m_paddingDown = parsed.m_paddingDown;
    m_paddingLeft = parsed.m_paddingLeft;
    m_spacingHorizontal = parsed.m_spacingHorizontal;
    m_spacingVertical = parsed.m_spacingVertical;
    m_outline = parsed.m_outline;
    m_faceName = std::move(parsed.m_faceName);
    m_unicodeIds = parsed.m_unicodeIds;
    m_lineHeight = parsed.m_lineHeight;
    m_base = parsed.m_base;
    m_textureWidth = parsed.m_textureWidth;
    m_textureHeight = parsed.m_textureHeight;
    m_pageCount = parsed.m_pageCount;
    m_commonBits = parsed.m_commonBits;
    m_alphaChannel = parsed.m_alphaChannel;
    m_redChannel = parsed.m_redChannel;
    m_greenChannel = parsed.m_greenChannel;
    m_blueChannel = parsed.m_blueChannel;
    m_inverseTextureWidth = parsed.m_inverseTextureWidth;
    m_inverseTextureHeight = parsed.m_inverseTextureHeight;
    m_xHeight = heightOf('x');
    m_capHeight = heightOf('A');
    m_characters.swap(parsed.m_characters);
    m_kerning.swap(parsed.m_kerning);
    m_kerningFirsts.reset();
    for (const auto& [pair, amount] : m_kerning)
        m_kerningFirsts.set(pair.first < KerningFirstsAny ? pair.first : KerningFirstsAny);

    m_glyphMetrics = IVec2<uint32_t>(uint32_t(m_xHeight), uint32_t(m_capHeight));
    const float glyphBase =
        internal::g_system ? internal::g_system->delegateGetGlyphBase.send(m_glyphMetrics) : 0.0f;
    m_glyphBase = int32_t(glyphBase);
    m_top = -int32_t(m_base);
    m_bottom = int32_t(m_lineHeight) - int32_t(m_base);
    return true;
}

BitmapFont::Character* BitmapFont::getCharacter(uint32_t codePoint) {
    auto found = m_characters.find(codePoint);
    if (found == m_characters.end())
        found = m_characters.emplace(codePoint, Character()).first;
    Character& record = found->second;
    if (record.page != -1)
        return &record;

    // The platform draws the glyph with its own font matched to this one; the System keeps the
    // sprite, so a code point it cannot draw costs only a lookup the next time.
    System* system = internal::g_system;
    Sprite* sprite = system ? system->getSprite(m_glyphMetrics, codePoint) : nullptr;
    const IVec2<int> size = sprite ? sprite->getSize() : IVec2<int>();
    if (!sprite || sprite->hasLoadFailed())
        return codePoint == Bullet ? nullptr : getCharacter(Bullet);

    record.page = int32_t(m_pages.size());
    m_pages.emplace_back(sprite);
    record.x = record.y = 0;
    record.width = uint16_t(size.x);
    record.height = uint16_t(size.y);
    record.xOffset = 0;
    record.yOffset = int16_t(-m_glyphBase);
    record.xAdvance = int16_t(size.x);
    record.channel = 0;
    record.textureLeft = record.textureTop = 0.0f;
    record.textureRight = record.textureBottom = 1.0f;
    return &record;
}

} // namespace qen
