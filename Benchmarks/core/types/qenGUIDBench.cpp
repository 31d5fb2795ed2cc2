// Cost of a qen::GUID's text form, which log lines, item texts and sign-in identities write:
// into a caller's buffer, as a new qen::String, and through an output stream.
#include "core/types/qenGUID.h"

#include <benchmark/benchmark.h>

#include <sstream>

namespace {

qen::GUID sampleGUID() {
    qen::GUID guid;
    for (unsigned i = 0; i < qen::GUID::Size; ++i)
        guid.data()[i] = uint8_t(0x9E * i + 0x37);
    return guid;
}

void BM_GUIDWriteText(benchmark::State& state) {
    const qen::GUID guid = sampleGUID();
    char text[qen::GUID::TextLength];
    for (auto _ : state) {
        benchmark::DoNotOptimize(guid.writeText(text));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(qen::GUID::Size));
}
BENCHMARK(BM_GUIDWriteText);

void BM_GUIDToString(benchmark::State& state) {
    const qen::GUID guid = sampleGUID();
    for (auto _ : state)
        benchmark::DoNotOptimize(guid.toString());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(qen::GUID::Size));
}
BENCHMARK(BM_GUIDToString);

void BM_GUIDStream(benchmark::State& state) {
    const qen::GUID guid = sampleGUID();
    std::ostringstream stream;
    for (auto _ : state) {
        stream.seekp(0);
        stream << guid;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(qen::GUID::Size));
}
BENCHMARK(BM_GUIDStream);

} // namespace
