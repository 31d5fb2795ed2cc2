// The Linux glyph generator: FreeType faces, the size matched to a bitmap font's x-height and
// cap height, and the glyph images the bitmap fonts take as pages of their own.
#include "glue-linux/qenLinuxGlyphs.h"

#include "core/media/qenImage.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qen {

namespace {

// The format of the glyph images. generateGlyph writes four bytes a pixel with alpha last, so a
// change here must go with its pixel loops.
constexpr FormatID RGBA8 = 204;
// The sizes tried: 4 to 63.9375 pixels in steps of 1/16.
constexpr int SizeSteps = 960;
constexpr float SmallestSize = 4.0f;
// A power of two, so the float sizes are exact, and each is a whole number of FreeType's 1/64
// pixel units.
constexpr float SizeStep = 1.0f / 16.0f;

FT_Library library(void* handle) {
    return static_cast<FT_Library>(handle);
}

// The height of a glyph's outline above the baseline in font units; 0 when the face lacks it.
float outlineTop(FT_Face face, FT_ULong codePoint) {
    // Index 0 is FreeType's missing glyph, not a character of the face.
    const FT_UInt index = FT_Get_Char_Index(face, codePoint);
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE))
        return 0.0f;
    // The control box also spans off-curve points, so a curved glyph could measure too high; the
    // callers ask for "x" and "H" only.
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    return float(box.yMax);
}

} // namespace

// An open face with its metrics divided by the em size: multiplied by a pixel size they give
// pixels. LinuxGlyphs owns it and must close the FreeType face before deleting it.
struct LinuxGlyphs::Face {
    FT_Face face = nullptr;
    // Metrics per pixel of size.
    float xHeight = 0, capHeight = 0, ascender = 0, descender = 0;
    // In 1/64 pixels; 0 until a size has been set.
    FT_F26Dot6 currentSize = 0;

    bool setSize(float size) {
        // 12.5 pixels become 800 units.
        const FT_F26Dot6 wanted = FT_F26Dot6(std::lround(size * 64.0f));
        if (wanted == currentSize)
            return true;
        // At 72 dpi a point is a pixel, and width 0 means the same as the height. After a failure
        // currentSize keeps its old value, so the next call tries again.
        if (FT_Set_Char_Size(face, 0, wanted, 72, 72))
            return false;
        currentSize = wanted;
        return true;
    }
};

LinuxGlyphs::LinuxGlyphs(const char* facePath, const char* fallbackFacePath) {
    FT_Library handle = nullptr;
    if (FT_Init_FreeType(&handle)) {
        QEN_LOG_ERROR << "[LINUX] FreeType does not start: no glyphs beyond the bitmap fonts";
        return;
    }
    m_library = handle;
    const char* paths[2] = {facePath, fallbackFacePath};
    for (int i = 0; i < 2; ++i) {
        FT_Face face = nullptr;
        // The path tests come first, so FreeType gets no null or empty path. A face that fails is
        // skipped and the other is still tried.
        if (!paths[i] || !*paths[i] || FT_New_Face(handle, paths[i], 0, &face)) {
            QEN_LOG_ERROR << "[LINUX] cannot open the font face '" << (paths[i] ? paths[i] : "") << "'";
            continue;
        }
        Face* entry = new Face();
        entry->face = face;
        // A face without scalable outlines may report 0 here, which must not become a divisor.
        const float unitsPerEm = float(face->units_per_EM ? face->units_per_EM : 2048);
        // The face's own x-height and cap height where its OS/2 table has them (version 2 on),
        // else measured from the outlines of "x" and "H".
        const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        // Both heights come from the same source, table or outlines, never one from each. 0xFFFF
        // is FreeType's mark for a missing table.
        const bool fromTable =
            os2 && os2->version >= 2 && os2->version != 0xFFFF && os2->sxHeight > 0 && os2->sCapHeight > 0;
        entry->xHeight = (fromTable ? float(os2->sxHeight) : outlineTop(face, 'x')) / unitsPerEm;
        entry->capHeight = (fromTable ? float(os2->sCapHeight) : outlineTop(face, 'H')) / unitsPerEm;
        entry->ascender = float(face->ascender) / unitsPerEm;
        // FreeType gives the descender as negative below the baseline; negated, it adds to the
        // ascender for the line height. With 800 and -200 in an em of 1000, size 20 gives 16 + 4 =
        // 20 pixels.
        entry->descender = float(-face->descender) / unitsPerEm;
        m_faces[i] = entry;
    }
}

// Faces go before the library: FT_Done_FreeType also destroys the faces still open, and closing
// one afterwards would touch freed memory.
LinuxGlyphs::~LinuxGlyphs() {
    for (Face* face : m_faces)
        if (face) {
            FT_Done_Face(face->face);
            delete face;
        }
    if (m_library)
        FT_Done_FreeType(library(m_library));
}

// Runs the size search once per metrics pair and keeps the result, since every glyph and base
// query comes through here.
const LinuxGlyphs::Match& LinuxGlyphs::match(const IVec2<unsigned>& metrics) {
    // x-height in the upper 32 bits, cap height in the lower, so different pairs get different
    // keys.
    const uint64_t key = uint64_t(metrics.x) << 32 | metrics.y;
    auto found = m_matches.find(key);
    if (found != m_matches.end())
        return found->second;
    Match matched;
    // The first face that opened sets the size for both, so glyphs from the fallback share its
    // baseline and line height.
    if (const Face* face = m_faces[0] ? m_faces[0] : m_faces[1]) {
        matched.size = internal::matchGlyphSize(face->xHeight, face->capHeight, metrics);
        matched.ascender = matched.size * face->ascender;
        matched.lineHeight = matched.size * (face->ascender + face->descender);
    }
    return m_matches.emplace(key, matched).first->second;
}

float LinuxGlyphs::matchSize(const IVec2<unsigned>& metrics) {
    return match(metrics).size;
}

float LinuxGlyphs::getGlyphBase(const IVec2<unsigned>& metrics) {
    // Rounded up exactly as generateGlyph does for its top row; if the two differed, glyphs would
    // sit off the baseline.
    return std::ceil(match(metrics).ascender);
}

bool LinuxGlyphs::generateGlyph(const IVec2<unsigned>& metrics, unsigned codePoint, Image& image) {
    const Match& matched = match(metrics);
    if (matched.size <= 0.0f)
        return false;
    Face* face = nullptr;
    FT_UInt index = 0;
    // The second face is asked only for characters the first lacks. The index is valid only in the
    // face that gave it.
    for (Face* candidate : m_faces)
        if (candidate && (index = FT_Get_Char_Index(candidate->face, codePoint)) != 0) {
            face = candidate;
            break;
        }
    // One face serves fonts of several sizes, so the size is set before each load.
    if (!face || !face->setSize(matched.size) || FT_Load_Glyph(face->face, index, FT_LOAD_RENDER))
        return false;
    const FT_GlyphSlot slot = face->face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // Other pixel modes, such as colour, are refused. A glyph without rows, such as a space,
    // passes and yields a transparent image of its advance width.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.rows > 0)
        return false;

    // The advance is in 1/64 pixels: 704 gives 11. At least one column remains.
    const int width = std::max(int(slot->advance.x >> 6), 1);
    // The added row makes up for the cut fraction: 18.6 gives 18 + 1 = 19.
    const int height = std::max(int(matched.lineHeight), 1) + 1;
    image.initialize(RGBA8, {width, height});
    // The plane count tells whether the image got its memory.
    if (image.m_planeCount == 0)
        return false;
    unsigned char* pixels = image.m_planeData[0];
    const int rowBytes = image.m_planeRowBytes[0];
    // White everywhere, so the texture optimiser can keep the alpha alone.
    for (int y = 0; y < height; ++y) {
        unsigned char* row = pixels + ptrdiff_t(y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 255;
            row[4 * x + 3] = 0;
        }
    }
    // The baseline lies below the row that getGlyphBase reports as its distance from the top.
    const int top = int(std::ceil(matched.ascender)) - slot->bitmap_top;
    // May be negative when the glyph reaches left of its origin. Together with top (ascender 14.2
    // and bitmap_top 10 give 15 - 10 = 5) it places the bitmap in the cell.
    const int left = slot->bitmap_left;
    for (int y = 0; y < int(bitmap.rows); ++y) {
        const int row = top + y;
        // Whatever reaches beyond the cell is cut off, here by rows and below by columns; this
        // keeps the writes inside the image.
        if (row < 0 || row >= height)
            continue;
        const unsigned char* in = bitmap.buffer + ptrdiff_t(y) * bitmap.pitch;
        unsigned char* out = pixels + ptrdiff_t(row) * rowBytes;
        for (int x = 0; x < int(bitmap.width); ++x) {
            const int column = left + x;
            if (column < 0 || column >= width)
                continue;
            // Grey values serve as alpha directly. Mono bitmaps pack eight pixels a byte, highest
            // bit first: x = 10 is bit 5 of byte 1, giving 0 or 255.
            const unsigned coverage =
                bitmap.pixel_mode == FT_PIXEL_MODE_GRAY ? in[x] : ((in[x >> 3] >> (7 - (x & 7))) & 1) * 255u;
            out[4 * column + 3] = static_cast<unsigned char>(coverage);
        }
    }
    return true;
}

String linuxGlyphFacePath(const char* environmentValue, const char* defaultPath) {
    // An empty variable counts as unset.
    return environmentValue && *environmentValue ? environmentValue : defaultPath;
}

namespace {

LinuxGlyphs& processGlyphs() {
    // Built at the first request, so the environment is read and the faces are opened once; later
    // changes to the variables have no effect. The temporary strings live until the constructor
    // returns.
    static LinuxGlyphs glyphs(
        linuxGlyphFacePath(std::getenv("PELLIX_FONT"), LinuxDefaultGlyphFace).c_str(),
        linuxGlyphFacePath(std::getenv("PELLIX_FALLBACK_FONT"), LinuxDefaultFallbackGlyphFace).c_str());
    return glyphs;
}

float processGlyphBase(const IVec2<unsigned>& metrics) {
    return processGlyphs().getGlyphBase(metrics);
}

bool processGenerateGlyph(const IVec2<unsigned>& metrics, unsigned codePoint, Image& image) {
    return processGlyphs().generateGlyph(metrics, codePoint, image);
}

} // namespace

// Connecting opens no face yet; that waits for the first call through either delegate.
void bindLinuxGlyphs(System& system) {
    system.delegateGetGlyphBase.connect(&processGlyphBase);
    system.delegateGenerateGlyph.connect(&processGenerateGlyph);
}

namespace internal {

// Least squares over both heights by trying each size. With 0.5 and 0.7 per pixel and metrics (10,
// 14), size 20 fits both; with (10, 15) the best compromise is 20.9375.
float matchGlyphSize(float xHeightPerSize, float capHeightPerSize, const IVec2<unsigned>& metrics) {
    // Never compared: step 0 is taken whatever its cost.
    double bestCost = 0;
    float best = SmallestSize;
    for (int step = 0; step < SizeSteps; ++step) {
        const float size = SmallestSize + float(step) * SizeStep;
        const double x = double(size) * xHeightPerSize - double(metrics.x);
        const double c = double(size) * capHeightPerSize - double(metrics.y);
        const double cost = x * x + c * c;
        // Strictly smaller: on a tie the smaller size, found first, stays.
        if (step == 0 || cost < bestCost) {
            bestCost = cost;
            best = size;
        }
    }
    return best;
}

} // namespace internal

} // namespace qen
