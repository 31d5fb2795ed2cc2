// Cost of qen::MemoryStore's set and get with 10 000 keys of the shape the user tables use.
#include "core/db/qenMemoryStore.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int KeyCount = 10000;

std::vector<qen::Item> makeKeys() {
    std::vector<qen::Item> keys(KeyCount);
    for (int i = 0; i < KeyCount; ++i) {
        keys[i].addString("users");
        // 7919 is prime and does not divide KeyCount, so the products modulo 10000 are a
        // permutation: i = 1 gives 7919, i = 2 gives 5838, and no two keys are equal. A multiplier
        // sharing a factor with KeyCount would produce duplicates and a smaller store.
        keys[i].addInteger((i * 7919) % KeyCount); // spread over the key space
        keys[i].addString("record");
    }
    return keys;
}

void BM_MemoryStoreSet10k(benchmark::State& state) {
    const std::vector<qen::Item> keys = makeKeys();
    qen::Item value;
    value.addString("value");
    for (auto _ : state) {
        // A new store each iteration makes every set an insertion, not an overwrite; its
        // construction and destruction are timed too.
        qen::MemoryStore store;
        for (const qen::Item& key : keys)
            store.set(key, value);
        benchmark::DoNotOptimize(&store);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * KeyCount);
}
BENCHMARK(BM_MemoryStoreSet10k)->Unit(benchmark::kMillisecond);

void BM_MemoryStoreGet10k(benchmark::State& state) {
    const std::vector<qen::Item> keys = makeKeys();
    qen::Item value;
    value.addString("value");
    qen::MemoryStore store;
    for (const qen::Item& key : keys)
        store.set(key, value);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.get(keys[i]));
        // Wraps from 9999 to 0 without a division inside the timed loop.
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_MemoryStoreGet10k);

} // namespace
