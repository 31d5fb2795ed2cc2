// Cost of text layout: parse, right-to-left marking and layout of a 1000-character Latin
// paragraph wrapped at 400 pixels in the generated 16-pixel font, beside HarfBuzz shaping the
// same text with a FreeType face of the same font and size (shaping only, no line breaking);
// and the placement alone after a change of the bounds.
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/rendering/qenBitmapFont.h"
#include "core/rendering/qenTextActor.h"
#include "core/system/qenSystem.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr const char* FontFace = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
constexpr int FontPixels = 16;
constexpr int WrapWidth = 400;

// About 1000 characters of words drawn at random (fixed seed).
std::string paragraph() {
    // About half of the words are capitalised, carry punctuation or are digits, so the layout
    // meets more than plain lowercase runs. All are ASCII, which makes bytes and characters the
    // same count here.
    const std::vector<std::string> words = {"The",        "window",   "level",   "and",     "width",
                                            "of",         "the",      "slice",   "follow",  "drag",
                                            "study,",     "series",   "patient", "report.", "measurement",
                                            "annotation", "contrast", "CT",      "MR",      "2024"};
    // The standard fixes the output of mt19937 for a given seed, and the plain modulo avoids
    // library-dependent distributions, so both layout and shaping get the same text in each run.
    std::mt19937 random(7);
    std::string text;
    while (text.size() < 1000) {
        text += words[random() % words.size()];
        text += ' ';
    }
    // The last word and its space may carry the text past 1000, for example from 996 to 1003. The
    // cut keeps the length at exactly 1000, the figure the item counts rely on.
    text.resize(1000);
    return text;
}

struct LayoutFixture {
    LayoutFixture() {
        qen::System::initialize();
        // The packages must be added after initialize() has set up g_system and before getFont()
        // looks up the font in them.
        qen::internal::g_system->resourceLocator->addResourcePackagesFromDirectory(
            qen::getBuildResourceDirectory());
        font = qen::internal::g_system->getFont("font-tahoma-16");
        actor = new qen::TextActor();
        actor->setFont(font);
        actor->setParser(qen::TextActor::ParserMarkup);
        actor->setText(paragraph().c_str());
        actor->setWordWrap(WrapWidth);
        actor->setBounds(qen::Rect{qen::Float2(0, 0), qen::Float2(WrapWidth, 1000)});
    }
    ~LayoutFixture() {
        // Members are destroyed only after this body ends, so the actor is released by hand while
        // the system still exists.
        actor = nullptr;
        qen::System::deinitialize();
    }
    // On false the benchmark is already marked as skipped, and the caller must return without
    // entering its loop.
    bool ready(benchmark::State& state) const {
        if (font && font->m_lineHeight > 0)
            return true;
        state.SkipWithError("no generated font in the build tree");
        return false;
    }

    qen::BitmapFont* font = nullptr;
    qen::SmartPointer<qen::TextActor> actor;
};

void BM_TextActorParseAndLayout1000(benchmark::State& state) {
    LayoutFixture fixture;
    if (!fixture.ready(state))
        return;
    qen::TextActor& actor = *fixture.actor;
    for (auto _ : state) {
        // The text stays the same between iterations, so the flag is set again each time to
        // request a new parse.
        actor.m_dirty |= qen::TextActor::DirtyParse;
        actor.update();
        benchmark::DoNotOptimize(actor.m_lines.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
    state.counters["lines"] = double(actor.m_lines.size());
}
BENCHMARK(BM_TextActorParseAndLayout1000);

void BM_TextActorRelayoutAfterSetBounds(benchmark::State& state) {
    LayoutFixture fixture;
    if (!fixture.ready(state))
        return;
    qen::TextActor& actor = *fixture.actor;
    // Parsing and first layout happen here, outside the timed loop.
    actor.update();
    float x = 0;
    for (auto _ : state) {
        // Alternating between 1 and 0 makes each call pass bounds that differ from the last. Both
        // edges move together, so the width stays at 400.
        x = x == 0 ? 1 : 0;
        actor.setBounds(qen::Rect{qen::Float2(x, 0), qen::Float2(x + WrapWidth, 1000)});
        actor.update();
        benchmark::DoNotOptimize(actor.m_offset);
    }
}
BENCHMARK(BM_TextActorRelayoutAfterSetBounds);

void BM_HarfBuzzShape1000(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, FontFace, 0, &face)) {
        state.SkipWithError("no FreeType face");
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, FontPixels);
    hb_font_t* font = hb_ft_font_create_referenced(face);
    hb_buffer_t* buffer = hb_buffer_create();
    const std::string text = paragraph();
    for (auto _ : state) {
        // Shaping leaves glyphs in the buffer. Clearing removes them along with the segment
        // properties, which is why those are guessed again each time.
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, text.data(), int(text.size()), 0, int(text.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, nullptr, 0);
        benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buffer, nullptr));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
    state.counters["glyphs"] = double(hb_buffer_get_length(buffer));
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_HarfBuzzShape1000);

} // namespace
