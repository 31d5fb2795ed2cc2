// Cost of qen::Item's hot paths: encoding a typical five-element key (inline, no heap block),
// comparing keys that share a long prefix (what every store lookup does), and a full decode walk.
#include "core/types/qenItem.h"

#include "core/types/qenGUID.h"

#include <benchmark/benchmark.h>

namespace {

// Times building, comparing and decoding a qen::Item key. All three benchmarks get their key from
// addFiveElements() with the same fixed GUID, so they work on the same layout. The order in which
// it adds elements is binding for the decode walk, which reads them back in that sequence.
qen::GUID sampleGUID() {
    qen::GUID guid;
    for (unsigned i = 0; i < qen::GUID::Size; ++i)
        guid.data()[i] = uint8_t(0x9E * i + 0x37);
    return guid;
}

void addFiveElements(qen::Item& item, const qen::GUID& guid, int64_t last) {
    item.addString("Inbox");
    item.addGUID(guid);
    item.addString("events");
    item.addInteger(1700000000);
    item.addInteger(last);
}

void BM_ItemEncodeFiveElementKey(benchmark::State& state) {
    const qen::GUID guid = sampleGUID();
    int64_t n = 0;
    for (auto _ : state) {
        // A new item each time, so construction and destruction are part of the measured cost.
        qen::Item item;
        addFiveElements(item, guid, n++);
        benchmark::DoNotOptimize(item.data());
        // Together with the escaped data pointer, this makes the compiler treat the encoded bytes
        // as read, so the writes cannot be removed.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ItemEncodeFiveElementKey);

void BM_ItemCompareEqualPrefix(benchmark::State& state) {
    const qen::GUID guid = sampleGUID();
    qen::Item a, b;
    // The keys differ in their last integer alone, 41 against 42, so the first four elements
    // cannot decide the comparison.
    addFiveElements(a, guid, 41);
    addFiveElements(b, guid, 42);
    for (auto _ : state) {
        benchmark::DoNotOptimize(qen::Item::compare(a, b));
    }
}
BENCHMARK(BM_ItemCompareEqualPrefix);

void BM_ItemDecodeWalk(benchmark::State& state) {
    const qen::GUID guid = sampleGUID();
    qen::Item item;
    addFiveElements(item, guid, 42);
    item.addFloat(2.5);
    item.addBuffer("payload", 7);
    for (auto _ : state) {
        // The shared cursor: each decode call starts where the one before it stopped, so the calls
        // must follow the order of the adds.
        int pos = 0;
        const char* text = item.decodeElementAsCStr(pos);
        qen::GUID decoded;
        item.decodeElementAsGUID(pos, decoded);
        const char* kind = item.decodeElementAsCStr(pos);
        int64_t time = 0, sequence = 0;
        item.decodeElementAsInteger(pos, time);
        item.decodeElementAsInteger(pos, sequence);
        double real = 0;
        item.decodeElementAsFloat(pos, real);
        // Steps over the 7-byte buffer without decoding it, though its bytes still count in the
        // throughput below.
        item.decodeSkipElement(pos);
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(kind);
        benchmark::DoNotOptimize(decoded);
        benchmark::DoNotOptimize(time + sequence + pos);
        benchmark::DoNotOptimize(real);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(item.length()));
}
BENCHMARK(BM_ItemDecodeWalk);

} // namespace
