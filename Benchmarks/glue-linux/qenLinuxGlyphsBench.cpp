// Cost of one platform glyph: LinuxGlyphs::generateGlyph of a Hebrew letter for a 24-pixel
// bitmap font's heights, beside bare FreeType loading and rendering the same code point at the
// same size in the same face.
#include "core/media/qenImage.h"
#include "glue-linux/qenLinuxGlyphs.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

namespace {

const qen::IVec2<unsigned> Metrics(11, 15);
constexpr unsigned Alef = 0x5D0;

void BM_LinuxGenerateGlyph(benchmark::State& state) {
    qen::LinuxGlyphs glyphs(qen::LinuxDefaultGlyphFace, qen::LinuxDefaultFallbackGlyphFace);
    qen::Image image;
    for (auto _ : state)
        benchmark::DoNotOptimize(glyphs.generateGlyph(Metrics, Alef, image));
    state.counters["size"] = double(glyphs.matchSize(Metrics));
}
BENCHMARK(BM_LinuxGenerateGlyph);

void BM_FreeTypeLoadAndRender(benchmark::State& state) {
    const float size = qen::LinuxGlyphs(qen::LinuxDefaultGlyphFace, nullptr).matchSize(Metrics);
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, qen::LinuxDefaultGlyphFace, 0, &face)) {
        state.SkipWithError("no face");
        return;
    }
    FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(size * 64)), 72, 72);
    for (auto _ : state) {
        FT_Load_Char(face, Alef, FT_LOAD_DEFAULT);
        benchmark::DoNotOptimize(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL));
    }
    state.counters["size"] = double(size);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeLoadAndRender);

} // namespace
