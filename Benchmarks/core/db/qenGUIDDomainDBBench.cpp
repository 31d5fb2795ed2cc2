// Cost of drawing a GUID and a sub-domain from qen::GUIDDomainDB over a memory store: one
// counter write per call plus, for GUIDs, the random words above the counter.
#include "core/db/qenGUIDDomainDB.h"
#include "core/db/qenMemoryStore.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"

#include <benchmark/benchmark.h>

namespace {

qen::Item domainKey(qen::Store* store) {
    qen::Item key(store);
    key.addString("GUIDDomain");
    return key;
}

void BM_GUIDDomainDBGenerateGUID(benchmark::State& state) {
    qen::System::initialize();
    {
        qen::SmartPointer<qen::MemoryStore> store = new qen::MemoryStore();
        qen::GUIDDomainDB db(domainKey(store.get()));
        db.initializeDomain({qen::GUID(), 8}, 2, 48);
        for (auto _ : state)
            benchmark::DoNotOptimize(db.generateGUID());
        state.SetItemsProcessed(int64_t(state.iterations()));
    }
    qen::System::deinitialize();
}
BENCHMARK(BM_GUIDDomainDBGenerateGUID);

void BM_GUIDDomainDBGenerateDomain(benchmark::State& state) {
    qen::System::initialize();
    {
        qen::SmartPointer<qen::MemoryStore> store = new qen::MemoryStore();
        qen::GUIDDomainDB db(domainKey(store.get()));
        db.initializeDomain({qen::GUID(), 8}, 2, 48);
        for (auto _ : state)
            benchmark::DoNotOptimize(db.generateDomain());
        state.SetItemsProcessed(int64_t(state.iterations()));
    }
    qen::System::deinitialize();
}
BENCHMARK(BM_GUIDDomainDBGenerateDomain);

// Resuming at start-up: construction over a stored key reads the six children.
void BM_GUIDDomainDBLoad(benchmark::State& state) {
    qen::SmartPointer<qen::MemoryStore> store = new qen::MemoryStore();
    const qen::Item key = domainKey(store.get());
    qen::GUIDDomainDB(key).initializeDomain({qen::GUID(), 8}, 2, 48);
    for (auto _ : state) {
        qen::GUIDDomainDB db(key);
        benchmark::DoNotOptimize(db.isLoaded());
    }
}
BENCHMARK(BM_GUIDDomainDBLoad);

} // namespace
