// Cost of reading text for the interface: a generated bitmap font parsed from memory, glyph and
// kerning lookups, a 10 KB help text read by the markup parser, 10 KB of markdown converted, and
// the right-to-left marking of a mixed Hebrew/Latin text beside FriBidi's paragraph analysis of
// the same code points.
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/rendering/qenBitmapFont.h"
#include "core/rendering/qenMarkdownConverter.h"
#include "core/rendering/qenTextActor.h"
#include "core/system/qenSystem.h"

#include <benchmark/benchmark.h>
#include <fribidi.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The largest font of the theme, as the build generated it.
std::string font80() {
    return readFile(std::string(qen::getBuildResourceDirectory()) + "/res-base/font-tahoma-80s.fnt");
}

qen::ConstByteSpan spanOf(const std::string& bytes) {
    return {reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size())};
}

// Fills `font` from the 80-pixel font; false, with the benchmark skipped, when there is none.
bool loadFont80(benchmark::State& state, qen::BitmapFont& font) {
    if (font.loadFromMemory(spanOf(font80())))
        return true;
    state.SkipWithError("no generated font in the build tree");
    return false;
}

// Words drawn at random (fixed seed) until the text holds `bytes` bytes.
std::string wordsOf(const std::vector<std::string>& words, size_t bytes, const char* separator = " ") {
    std::mt19937 random(11);
    std::string text;
    while (text.size() < bytes) {
        text += words[random() % words.size()];
        text += separator;
    }
    return text;
}

// A help text as the screens write it: styled runs, tabs, line and paragraph ends.
std::string helpText(size_t bytes) {
    return wordsOf({"{font:medium}{color:primary}Window", "level", "and", "{color:white-red}width",
                    "{color:main}", "of", "the", "{tab}slice", "{eol}", "drag", "up",
                    "{bullet}{half_tab}series", "{eop}", "{align:left}", "reading", "the", "study",
                    "{!braces}"},
                   bytes);
}

std::string markdownText(size_t bytes) {
    return wordsOf({"Title\n===\n", "plain", "words", "**strong**", "*white*", "  - list item", "\n", "\n\n",
                    "\\*", "<<", "[--|]", "text", "---\n"},
                   bytes);
}

std::string hebrewLatinText(size_t bytes) {
    return wordsOf({"Patient", "\xD7\x93\xD7\x95\xD7\x93", "\xD7\x9B\xD7\x94\xD7\x9F", "CT", "2024-03-18,",
                    "\xD7\x91\xD7\x93\xD7\x99\xD7\xA7\xD7\x94", "report", "12.5%", "(ok)",
                    "\xD7\xAA\xD7\xA7\xD7\x99\xD7\x9F"},
                   bytes);
}

void BM_BitmapFontLoadFromMemory80(benchmark::State& state) {
    const std::string file = font80();
    if (file.empty()) {
        state.SkipWithError("no generated font in the build tree");
        return;
    }
    for (auto _ : state) {
        qen::BitmapFont font;
        benchmark::DoNotOptimize(font.loadFromMemory(spanOf(file)));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_BitmapFontLoadFromMemory80);

void BM_BitmapFontGetCharacterHit(benchmark::State& state) {
    qen::BitmapFont font;
    if (!loadFont80(state, font))
        return;
    uint32_t c = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(font.getCharacter(0x21 + c));
        c = (c + 1) % 94;
    }
}
BENCHMARK(BM_BitmapFontGetCharacterHit);

void BM_BitmapFontGetKerning(benchmark::State& state) {
    qen::BitmapFont font;
    if (!loadFont80(state, font))
        return;
    // The pairs of a text: some kerned, most not.
    const std::string text = "AVATAR Tower, Yale. We Vowed To Lay";
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(font.getKerning(uint8_t(text[i]), uint8_t(text[i + 1])));
        i = i + 2 < text.size() ? i + 1 : 0;
    }
    state.counters["pairs"] = double(font.m_kerning.size());
}
BENCHMARK(BM_BitmapFontGetKerning);

void BM_MarkupParse10KB(benchmark::State& state) {
    qen::System::initialize();
    // The font codes take the theme's fonts, loaded from the build tree.
    qen::internal::g_system->resourceLocator->addResourcePackagesFromDirectory(
        qen::getBuildResourceDirectory());
    qen::internal::g_system->getTheme()->setDevice(326, 4.0f, 640, 960);
    const std::string text = helpText(10000);
    qen::SmartPointer<qen::TextActor> actor(new qen::TextActor());
    actor->setParser(qen::TextActor::ParserMarkup);
    actor->setText(text.c_str());
    for (auto _ : state) {
        actor->parseToTokens();
        benchmark::DoNotOptimize(actor->m_tokens.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["tokens"] = double(actor->m_tokens.size());
    actor = nullptr;
    qen::System::deinitialize();
}
BENCHMARK(BM_MarkupParse10KB);

void BM_Markdown10KB(benchmark::State& state) {
    const std::string text = markdownText(10000);
    qen::String out;
    for (auto _ : state) {
        out.clear();
        qen::util::parseMarkdown(out, text.c_str());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Markdown10KB);

// The tokens of the mixed text, read as plain text (one glyph or space token per code point).
qen::SmartPointer<qen::TextActor> mixedTokens() {
    qen::SmartPointer<qen::TextActor> actor(new qen::TextActor());
    actor->setParser(qen::TextActor::ParserPlain);
    actor->setText(hebrewLatinText(10000).c_str());
    actor->parseToTokens();
    return actor;
}

void BM_ReorderTokensHebrewLatin10KB(benchmark::State& state) {
    qen::SmartPointer<qen::TextActor> actor = mixedTokens();
    for (auto _ : state) {
        actor->reorderTokens();
        benchmark::DoNotOptimize(actor->m_tokens.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(actor->m_tokens.size()));
}
BENCHMARK(BM_ReorderTokensHebrewLatin10KB);

// FriBidi over the same characters the tokens stand for: the classes of the characters, then
// the embedding levels of the paragraph.
void BM_FribidiEmbeddingLevelsHebrewLatin10KB(benchmark::State& state) {
    qen::SmartPointer<qen::TextActor> actor = mixedTokens();
    std::vector<FriBidiChar> text;
    for (const qen::TextActor::Token& token : actor->m_tokens)
        text.push_back(token.kind == qen::TextActor::TokenGlyph       ? token.value
                       : token.kind == qen::TextActor::TokenEndOfText ? '\n'
                                                                      : ' ');
    std::vector<FriBidiCharType> types(text.size());
    std::vector<FriBidiBracketType> brackets(text.size());
    std::vector<FriBidiLevel> levels(text.size());
    for (auto _ : state) {
        FriBidiParType direction = FRIBIDI_PAR_ON;
        fribidi_get_bidi_types(text.data(), FriBidiStrIndex(text.size()), types.data());
        fribidi_get_bracket_types(text.data(), FriBidiStrIndex(text.size()), types.data(), brackets.data());
        benchmark::DoNotOptimize(fribidi_get_par_embedding_levels_ex(
            types.data(), brackets.data(), FriBidiStrIndex(text.size()), &direction, levels.data()));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_FribidiEmbeddingLevelsHebrewLatin10KB);

} // namespace
