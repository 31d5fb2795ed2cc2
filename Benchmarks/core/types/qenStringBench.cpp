// Cost of qen::String's UTF-8 work: repair of ASCII, mixed and damaged text, conversion to
// UTF-16 for the bidi analysis, and case mapping of a short name.
#include "core/types/qenString.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr size_t kTextSize = 64 * 1024;

qen::String repeatToSize(const char* pattern) {
    qen::String text;
    while (text.size() < kTextSize)
        text += pattern;
    return text;
}

qen::String asciiText() {
    return repeatToSize("Patient record 0042: chest CT, follow-up in six weeks. ");
}

// Latin-1 letters (2 bytes), a dash and the euro sign (3 bytes) between ASCII.
qen::String mixedText() {
    return repeatToSize("Müller, Jürgen — Straße 5, 12 € · Ñoño café naïve ");
}

// ASCII letters with 30 % stray continuation bytes, each of which is invalid on its own.
qen::String damagedText() {
    qen::String text;
    uint32_t state = 12345;
    while (text.size() < kTextSize) {
        state = state * 1103515245u + 12345u;
        const uint32_t roll = (state >> 16) % 100;
        text += roll < 30 ? char(0x80 + (state >> 8) % 0x40) : char('a' + roll % 26);
    }
    return text;
}

void runFix(benchmark::State& state, const qen::String& text) {
    for (auto _ : state)
        benchmark::DoNotOptimize(text.utf8_fix());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_Utf8FixAscii(benchmark::State& state) {
    runFix(state, asciiText());
}
BENCHMARK(BM_Utf8FixAscii);

void BM_Utf8FixMixed(benchmark::State& state) {
    runFix(state, mixedText());
}
BENCHMARK(BM_Utf8FixMixed);

void BM_Utf8FixDamaged30Percent(benchmark::State& state) {
    runFix(state, damagedText());
}
BENCHMARK(BM_Utf8FixDamaged30Percent);

void BM_GetUTF16Mixed(benchmark::State& state) {
    const qen::String text = mixedText();
    for (auto _ : state)
        benchmark::DoNotOptimize(text.getUTF16());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_GetUTF16Mixed);

void BM_GetUTF16Ascii(benchmark::State& state) {
    const qen::String text = asciiText();
    for (auto _ : state)
        benchmark::DoNotOptimize(text.getUTF16());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_GetUTF16Ascii);

void BM_Utf8LowercaseShortName(benchmark::State& state) {
    const qen::String name = "MÜLLER-LÜDENSCHEIDT^HANS-JÖRG";
    for (auto _ : state)
        benchmark::DoNotOptimize(name.utf8_lowercase());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Utf8LowercaseShortName);

} // namespace
