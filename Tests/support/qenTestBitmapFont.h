// qen::test::TestBitmapFont: writes small BMFont binary files in memory, written from the
// format's own layout rather than from the reader, so font tests and text layout tests can give
// a font chosen glyph boxes, fixed advances and chosen kerning pairs, and can break the file in
// the ways a reader must survive (versions, block order and sizes, truncation).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace qen::test {

struct TestGlyph {
    uint32_t id = 0;
    uint16_t x = 0, y = 0, width = 0, height = 0;
    int16_t xOffset = 0, yOffset = 0, xAdvance = 0;
    uint8_t page = 0;
    uint8_t channel = 15;
};

struct TestKerningPair {
    uint32_t first = 0;
    uint32_t second = 0;
    int16_t amount = 0;
};

struct TestBitmapFont {
    uint8_t version = 3;
    // Info block.
    int16_t fontSize = 16;
    uint8_t infoBits = 1; // bit value 1: Unicode ids
    uint8_t charSet = 0;
    uint16_t stretch = 100;
    uint8_t antialiasing = 1;
    uint8_t padding[4] = {0, 0, 0, 0};
    uint8_t spacing[2] = {1, 1};
    uint8_t outline = 0;
    std::string faceName = "Test Sans";
    // Common block.
    uint16_t lineHeight = 20;
    uint16_t base = 16;
    uint16_t scaleW = 256, scaleH = 128;
    uint16_t pages = 1;
    uint8_t commonBits = 0;
    uint8_t channels[4] = {0, 0, 0, 0};
    std::vector<TestGlyph> glyphs;
    std::vector<TestKerningPair> kerning;
    // The chars and kerning block sizes written; -1 writes the true size.
    int32_t charsBlockSize = -1;
    int32_t kerningBlockSize = -1;
    // The blocks in file order, by type; a type left out is not written.
    std::vector<uint8_t> blockOrder = {1, 2, 3, 4, 5};

    std::string bytes() const {
        std::string out = {'B', 'M', 'F', char(version)};
        for (uint8_t type : blockOrder) {
            std::string block;
            int32_t size = -1;
            switch (type) {
            case 1:
                le(block, uint32_t(uint16_t(fontSize)), 2);
                for (uint8_t value : {infoBits, charSet})
                    block += char(value);
                le(block, stretch, 2);
                block += char(antialiasing);
                block.append(reinterpret_cast<const char*>(padding), 4);
                block.append(reinterpret_cast<const char*>(spacing), 2);
                block += char(outline);
                block += faceName;
                block += '\0';
                break;
            case 2:
                for (uint16_t value : {lineHeight, base, scaleW, scaleH, pages})
                    le(block, value, 2);
                block += char(commonBits);
                block.append(reinterpret_cast<const char*>(channels), 4);
                break;
            case 3:
                for (int i = 0; i < pages; ++i) {
                    block += "page-" + std::to_string(i) + ".png";
                    block += '\0';
                }
                break;
            case 4:
                for (const TestGlyph& glyph : glyphs) {
                    le(block, glyph.id, 4);
                    for (uint16_t value : {glyph.x, glyph.y, glyph.width, glyph.height})
                        le(block, value, 2);
                    for (int16_t value : {glyph.xOffset, glyph.yOffset, glyph.xAdvance})
                        le(block, uint16_t(value), 2);
                    block += char(glyph.page);
                    block += char(glyph.channel);
                }
                size = charsBlockSize;
                break;
            case 5:
                for (const TestKerningPair& pair : kerning) {
                    le(block, pair.first, 4);
                    le(block, pair.second, 4);
                    le(block, uint16_t(pair.amount), 2);
                }
                size = kerningBlockSize;
                break;
            }
            out += char(type);
            le(out, uint32_t(size >= 0 ? size : int32_t(block.size())), 4);
            out += block;
        }
        return out;
    }

    // Adds one glyph per code point, `width` × `height` pixels side by side on page 0, each
    // advancing by `advance`, its top `height` pixels above the baseline.
    void addFixedGlyphs(std::initializer_list<uint32_t> ids, uint16_t width, uint16_t height,
                        int16_t advance) {
        for (uint32_t id : ids) {
            TestGlyph glyph;
            glyph.id = id;
            glyph.x = uint16_t(glyphs.size() * (width + 1u));
            glyph.width = width;
            glyph.height = height;
            glyph.yOffset = int16_t(base - height);
            glyph.xAdvance = advance;
            glyphs.push_back(glyph);
        }
    }

private:
    static void le(std::string& out, uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            out += char((value >> (8 * i)) & 0xFF);
    }
};

} // namespace qen::test
