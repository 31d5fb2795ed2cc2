// Cost of nana::unicode_bidi::linestr: a typical mixed Hebrew/Latin line, a 4 KiB text of
// Hebrew, Latin, digits and spaces, and deep nesting, whose reordering must stay near-linear.
#include "core/types/nanaUnicodeBidi.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace {

// Words of a clinical message in both scripts, with a number and punctuation among them.
const wchar_t* const kWords[] = {
    L"Patient",
    L"\u05D3\u05D5\u05D3",
    L"\u05DB\u05D4\u05DF",
    L"CT",
    L"2024-03-18,",
    L"\u05D1\u05D3\u05D9\u05E7\u05D4",
    L"report",
    L"12.5%",
    L"\u05EA\u05E7\u05D9\u05DF",
    L"(ok)",
};

// Words drawn at random (fixed seed) and joined by spaces, cut to `length` code units.
std::wstring mixedText(std::size_t length) {
    std::mt19937 random(7);
    std::wstring text;
    while (text.size() < length) {
        text += kWords[random() % std::size(kWords)];
        text += L' ';
    }
    text.resize(length);
    return text;
}

void runLines(benchmark::State& state, const std::wstring& text) {
    nana::unicode_bidi bidi;
    std::vector<nana::unicode_bidi::entity> runs;
    for (auto _ : state) {
        bidi.linestr(text.data(), text.size(), runs);
        benchmark::DoNotOptimize(runs.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["runs"] = static_cast<double>(runs.size());
}

void BM_LinestrMixedLine80(benchmark::State& state) {
    runLines(state, mixedText(80));
}
BENCHMARK(BM_LinestrMixedLine80);

void BM_LinestrMixedText4KiB(benchmark::State& state) {
    runLines(state, mixedText(4096));
}
BENCHMARK(BM_LinestrMixedText4KiB);

// `range(0)` embeddings, alternately RLE + Hebrew letter and LRE + Latin letter, so every
// run has a level of its own, then as many PDFs. Reversing level by level would be quadratic.
void BM_LinestrDeepNesting(benchmark::State& state) {
    const auto depth = static_cast<std::size_t>(state.range(0));
    std::wstring text = L"a";
    for (std::size_t k = 0; k < depth; ++k)
        text += k % 2 == 0 ? L"\u202B\u05D0" : L"\u202Ab";
    text.append(depth, L'\u202C');
    text += L'c';
    runLines(state, text);
    state.SetComplexityN(static_cast<int64_t>(depth));
}
BENCHMARK(BM_LinestrDeepNesting)->RangeMultiplier(4)->Range(1 << 8, 1 << 16)->Complexity(benchmark::oN);

} // namespace
