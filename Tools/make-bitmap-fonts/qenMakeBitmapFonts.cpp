// make-bitmap-fonts: writes the interface's bitmap fonts at build time. For every "name=size"
// argument it renders the character set below from one TrueType face with FreeType at that
// pixel size, packs the glyphs onto grey-level pages ("<name>-<i>.png", written with LodePNG)
// and writes "<name>.fnt" in the BMFont binary format, version 3, that qen::BitmapFont reads.
//
//   qen_make_bitmap_fonts --face FILE.ttf --output DIR font-tahoma-12=12 font-tahoma-24s=24 ...
#include <ft2build.h>
#include FT_FREETYPE_H

#include <lodepng.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The code points every bitmap font carries: ASCII, Latin-1 and Latin Extended-A, the rest of
// Windows-1252, and the few signs the interface writes. Anything else is drawn by the platform
// when a text first needs it.
std::vector<uint32_t> characterSet() {
    std::vector<uint32_t> set;
    for (uint32_t c = 0x20; c < 0x7F; ++c)
        set.push_back(c);
    for (uint32_t c = 0xA0; c < 0x180; ++c)
        set.push_back(c);
    for (uint32_t c : {0x192u,  0x2C6u,  0x2DCu,  0x2013u, 0x2014u, 0x2018u, 0x2019u, 0x201Au, 0x201Cu,
                       0x201Du, 0x201Eu, 0x2020u, 0x2021u, 0x2022u, 0x2026u, 0x2030u, 0x2039u, 0x203Au,
                       0x20ACu, 0x2122u, 0x2190u, 0x2191u, 0x2192u, 0x2193u, 0x2212u, 0x2264u, 0x2265u})
        set.push_back(c);
    return set;
}

struct Glyph {
    uint32_t codePoint = 0;
    int width = 0, height = 0;
    int xOffset = 0, yOffset = 0, xAdvance = 0;
    std::vector<unsigned char> coverage; // width × height grey levels
    int page = 0, x = 0, y = 0;
};

// Little-endian writer of the file's blocks.
struct Writer {
    std::vector<unsigned char> bytes;

    void u8(unsigned value) { bytes.push_back(static_cast<unsigned char>(value)); }
    void le(uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            u8((value >> (8 * i)) & 0xFF);
    }
    void text(const std::string& value) {
        bytes.insert(bytes.end(), value.begin(), value.end());
        u8(0);
    }
    // Starts a block: its type and a size filled in by endBlock.
    size_t beginBlock(unsigned type) {
        u8(type);
        le(0, 4);
        return bytes.size();
    }
    void endBlock(size_t start) {
        const uint32_t size = uint32_t(bytes.size() - start);
        for (int i = 0; i < 4; ++i)
            bytes[start - 4 + size_t(i)] = static_cast<unsigned char>((size >> (8 * i)) & 0xFF);
    }
};

// Glyphs keep one pixel between each other and the page edge, so filtering never mixes
// neighbours.
constexpr int Spacing = 1;

// Places the glyphs on shelves, tallest first, on square pages of the given side. Returns the
// page count.
int pack(std::vector<Glyph*>& glyphs, int side) {
    int page = 0, x = Spacing, y = Spacing, shelf = 0;
    for (Glyph* glyph : glyphs) {
        if (x + glyph->width + Spacing > side) {
            x = Spacing;
            y += shelf + Spacing;
            shelf = 0;
        }
        if (y + glyph->height + Spacing > side) {
            ++page;
            x = Spacing;
            y = Spacing;
            shelf = 0;
        }
        glyph->page = page;
        glyph->x = x;
        glyph->y = y;
        x += glyph->width + Spacing;
        shelf = std::max(shelf, glyph->height);
    }
    return page + 1;
}

bool writeFile(const std::string& path, const unsigned char* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "make-bitmap-fonts: cannot write %s\n", path.c_str());
        return false;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        std::fprintf(stderr, "make-bitmap-fonts: cannot write %s\n", path.c_str());
    return written && closed;
}

bool writePage(const std::string& path, const std::vector<unsigned char>& pixels, int side) {
    LodePNGState state;
    lodepng_state_init(&state);
    state.info_raw.colortype = LCT_GREY;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = LCT_GREY;
    state.info_png.color.bitdepth = 8;
    state.encoder.auto_convert = 0;
    // Unfiltered rows compress these pages best, and greedy matching halves the encoding time
    // for a few percent of size: the fonts are generated in every build tree.
    state.encoder.filter_strategy = LFS_ZERO;
    state.encoder.zlibsettings.lazymatching = 0;
    unsigned char* png = nullptr;
    size_t size = 0;
    const unsigned error = lodepng_encode(&png, &size, pixels.data(), unsigned(side), unsigned(side), &state);
    lodepng_state_cleanup(&state);
    if (error) {
        std::fprintf(stderr, "make-bitmap-fonts: %s: %s\n", path.c_str(), lodepng_error_text(error));
        std::free(png);
        return false;
    }
    const bool written = writeFile(path, png, size);
    std::free(png);
    return written;
}

bool makeFont(FT_Face face, const std::string& directory, const std::string& name, int pixelSize,
              const std::vector<uint32_t>& set) {
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize))) {
        std::fprintf(stderr, "make-bitmap-fonts: %s: the face has no size %d\n", name.c_str(), pixelSize);
        return false;
    }
    const FT_Size_Metrics& metrics = face->size->metrics;
    const int base = int((metrics.ascender + 63) >> 6);
    const int lineHeight = int((metrics.height + 32) >> 6);

    std::vector<Glyph> glyphs;
    glyphs.reserve(set.size());
    for (uint32_t codePoint : set) {
        const FT_UInt index = FT_Get_Char_Index(face, codePoint);
        if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER))
            continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        Glyph glyph;
        glyph.codePoint = codePoint;
        glyph.width = int(bitmap.width);
        glyph.height = int(bitmap.rows);
        glyph.xOffset = slot->bitmap_left;
        glyph.yOffset = base - slot->bitmap_top;
        glyph.xAdvance = int((slot->advance.x + 32) >> 6);
        glyph.coverage.resize(size_t(glyph.width) * size_t(glyph.height));
        for (int row = 0; row < glyph.height; ++row)
            std::memcpy(glyph.coverage.data() + size_t(row) * size_t(glyph.width),
                        bitmap.buffer + ptrdiff_t(row) * bitmap.pitch, size_t(glyph.width));
        glyphs.push_back(std::move(glyph));
    }

    std::vector<Glyph*> order;
    for (Glyph& glyph : glyphs)
        order.push_back(&glyph);
    std::stable_sort(order.begin(), order.end(),
                     [](const Glyph* a, const Glyph* b) { return a->height > b->height; });
    // The smallest power-of-two page that holds every glyph, else as many of the largest as needed.
    int side = 64;
    int pages = pack(order, side);
    while (pages > 1 && side < 1024)
        pages = pack(order, side *= 2);

    std::vector<std::vector<unsigned char>> pixels(size_t(pages),
                                                   std::vector<unsigned char>(size_t(side) * size_t(side)));
    for (const Glyph& glyph : glyphs)
        for (int row = 0; row < glyph.height; ++row)
            std::memcpy(pixels[size_t(glyph.page)].data() + size_t(glyph.y + row) * size_t(side) +
                            size_t(glyph.x),
                        glyph.coverage.data() + size_t(row) * size_t(glyph.width), size_t(glyph.width));

    Writer out;
    out.bytes = {'B', 'M', 'F', 3};
    size_t block = out.beginBlock(1);
    out.le(uint32_t(pixelSize), 2);
    out.u8(0x01);   // bit value 1: the ids are Unicode code points
    out.u8(0);      // charSet
    out.le(100, 2); // stretchH
    out.u8(1);      // antialiased
    for (int i = 0; i < 4; ++i)
        out.u8(0); // padding
    out.u8(Spacing);
    out.u8(Spacing);
    out.u8(0); // outline
    out.text(std::string(face->family_name ? face->family_name : ""));
    out.endBlock(block);

    block = out.beginBlock(2);
    out.le(uint32_t(lineHeight), 2);
    out.le(uint32_t(base), 2);
    out.le(uint32_t(side), 2);
    out.le(uint32_t(side), 2);
    out.le(uint32_t(pages), 2);
    out.u8(0); // not packed
    for (int i = 0; i < 4; ++i)
        out.u8(0); // every channel holds the glyph
    out.endBlock(block);

    block = out.beginBlock(3);
    for (int i = 0; i < pages; ++i)
        out.text(name + "-" + std::to_string(i) + ".png");
    out.endBlock(block);

    block = out.beginBlock(4);
    for (const Glyph& glyph : glyphs) {
        out.le(glyph.codePoint, 4);
        out.le(uint32_t(glyph.x), 2);
        out.le(uint32_t(glyph.y), 2);
        out.le(uint32_t(glyph.width), 2);
        out.le(uint32_t(glyph.height), 2);
        out.le(uint32_t(glyph.xOffset), 2);
        out.le(uint32_t(glyph.yOffset), 2);
        out.le(uint32_t(glyph.xAdvance), 2);
        out.u8(unsigned(glyph.page));
        out.u8(15); // all channels
    }
    out.endBlock(block);

    // The kerning block is always written, empty for a face without pairs.
    block = out.beginBlock(5);
    if (FT_HAS_KERNING(face)) {
        std::vector<FT_UInt> indices;
        for (const Glyph& glyph : glyphs)
            indices.push_back(FT_Get_Char_Index(face, glyph.codePoint));
        for (size_t a = 0; a < glyphs.size(); ++a)
            for (size_t b = 0; b < glyphs.size(); ++b) {
                FT_Vector kerning;
                if (FT_Get_Kerning(face, indices[a], indices[b], FT_KERNING_DEFAULT, &kerning) ||
                    kerning.x == 0)
                    continue;
                const long amount = (kerning.x + 32) >> 6;
                if (amount == 0)
                    continue;
                out.le(glyphs[a].codePoint, 4);
                out.le(glyphs[b].codePoint, 4);
                out.le(uint32_t(amount), 2);
            }
    }
    out.endBlock(block);

    for (int i = 0; i < pages; ++i)
        if (!writePage(directory + "/" + name + "-" + std::to_string(i) + ".png", pixels[size_t(i)], side))
            return false;
    return writeFile(directory + "/" + name + ".fnt", out.bytes.data(), out.bytes.size());
}

int usage() {
    std::fputs("usage: qen_make_bitmap_fonts --face FILE --output DIR NAME=PIXELSIZE...\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string facePath, directory;
    std::vector<std::pair<std::string, int>> fonts;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "--face" || argument == "--output") && i + 1 < argc) {
            (argument == "--face" ? facePath : directory) = argv[++i];
            continue;
        }
        const size_t equals = argument.rfind('=');
        const int size = equals == std::string::npos ? 0 : std::atoi(argument.c_str() + equals + 1);
        if (size < 4 || size > 512)
            return usage();
        fonts.emplace_back(argument.substr(0, equals), size);
    }
    if (facePath.empty() || directory.empty() || fonts.empty())
        return usage();

    FT_Library library;
    if (FT_Init_FreeType(&library)) {
        std::fputs("make-bitmap-fonts: FreeType does not start\n", stderr);
        return 1;
    }
    FT_Face face;
    if (FT_New_Face(library, facePath.c_str(), 0, &face)) {
        std::fprintf(stderr, "make-bitmap-fonts: cannot open the face %s\n", facePath.c_str());
        FT_Done_FreeType(library);
        return 1;
    }
    const std::vector<uint32_t> set = characterSet();
    int status = 0;
    for (const auto& [name, size] : fonts)
        if (!makeFont(face, directory, name, size, set))
            status = 1;
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return status;
}
