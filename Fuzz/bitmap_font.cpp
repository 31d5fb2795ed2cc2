// Fuzz target for qen::BitmapFont::loadFromMemory: arbitrary bytes as a BMFont binary file, read
// into a font that already holds one, then every glyph record and kerning pair looked up. A file
// that is refused must leave the font as it was.
#include "core/rendering/qenBitmapFont.h"
#include "core/system/qenSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

volatile uint64_t g_sink = 0;

// A small valid font: version 3, Unicode ids, glyphs 'A' and 'x' on one page, one kerning pair.
std::vector<unsigned char> sampleFont() {
    std::vector<unsigned char> out = {'B', 'M', 'F', 3};
    const auto le = [&out](uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    const char face[] = "Sample";
    out.push_back(1);
    le(14 + sizeof face, 4);
    le(16, 2);
    out.insert(out.end(), {1, 0});
    le(100, 2);
    out.insert(out.end(), {1, 0, 0, 0, 0, 1, 1, 0});
    out.insert(out.end(), face, face + sizeof face);
    out.push_back(2);
    le(15, 4);
    for (uint32_t value : {20u, 16u, 64u, 64u, 1u})
        le(value, 2);
    out.insert(out.end(), {0, 0, 0, 0, 0});
    out.push_back(3);
    le(7, 4);
    out.insert(out.end(), {'p', '-', '0', '.', 'p', 'n', 'g'});
    out.back() = 0;
    out.push_back(4);
    le(40, 4);
    for (uint32_t id : {uint32_t('A'), uint32_t('x')}) {
        le(id, 4);
        for (uint32_t value : {id - 'A', 0u, 8u, 10u, 0u, 6u, 9u})
            le(value, 2);
        out.insert(out.end(), {0, 15});
    }
    out.push_back(5);
    le(10, 4);
    le('A', 4);
    le('x', 4);
    le(uint16_t(-1), 2);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Warnings about bad ids log a line each. QEN_FUZZ_LOG=1 keeps them, to follow one input.
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so a read past the end is caught by the address sanitizer.
    std::vector<unsigned char> bytes(data, data + size);
    static const std::vector<unsigned char> sample = sampleFont();
    qen::BitmapFont font;
    if (!font.loadFromMemory(qen::ConstByteSpan{sample.data(), uint32_t(sample.size())}))
        std::abort();

    if (!font.loadFromMemory(qen::ConstByteSpan{bytes.data(), uint32_t(bytes.size())})) {
        // Refused: the sample is untouched.
        if (font.m_lineHeight != 20 || font.m_characters.size() != 2 || font.getKerning('A', 'x') != -1 ||
            font.m_faceName != "Sample")
            std::abort();
        return 0;
    }
    uint64_t sum = uint64_t(font.m_glyphBase + font.m_top + font.m_bottom + font.m_xHeight);
    for (const auto& [codePoint, record] : font.m_characters) {
        if (record.page < 0 || record.page >= font.m_pageCount)
            std::abort();
        sum += codePoint + uint64_t(record.textureRight * 7 + record.textureBottom * 3);
    }
    for (const auto& [pair, amount] : font.m_kerning)
        sum += uint64_t(font.getKerning(pair.first, pair.second) - amount);
    g_sink = g_sink + sum;
    return 0;
}
