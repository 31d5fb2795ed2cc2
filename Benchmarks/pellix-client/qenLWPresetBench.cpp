// The level/window presets: writing the whole list of 100 presets into the SQLite store, beside
// one plain sqlite3 transaction writing the same 400 rows through a stock key/value table with the
// store's settings; and rebuilding the preset list's rows for 100 presets.
#include "core/db/qenMemoryStore.h"
#include "core/system/qenSystem.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "pellix-client/qenLWPresetList.h"
#include "pellix/qenLWPresetEntry.h"
#include "repo/qenScratchFolder.h"
#include "support/qenStockKeyValueTable.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int Presets = 100;

qen::List<qen::LWPresetEntry> presets(int count) {
    qen::List<qen::LWPresetEntry> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(float(i * 10 - 500), float(100 + i), qen::String("preset " + std::to_string(i)));
    return out;
}

qen::Item rootIn(qen::Store* store) {
    qen::Item root(store);
    root.addString("pellix");
    root.addString("lwpresets");
    return root;
}

void BM_WritePresets(benchmark::State& state) {
    qen::bench::ensureSystem();
    qen::bench::ScratchFolder folder;
    qen::SmartPointer<qen::SQLiteStore> store(new qen::SQLiteStore(folder.database().c_str(), true, nullptr));
    if (!store->good()) {
        state.SkipWithError("the store did not open");
        return;
    }
    const qen::Item root = rootIn(store.get());
    const qen::List<qen::LWPresetEntry> list = presets(Presets);
    for (auto _ : state)
        qen::lwpresets::write(root, list);
    state.counters["presets"] = Presets;
    store->close();
}
BENCHMARK(BM_WritePresets)->Unit(benchmark::kMicrosecond);

// The peer: the rows the list's write leaves under the root (each preset's key and its three
// children), written in one transaction of a plain sqlite3 table.
void BM_WritePresets_StockSqlite(benchmark::State& state) {
    qen::bench::ensureSystem();
    qen::SmartPointer<qen::MemoryStore> memory(new qen::MemoryStore);
    const qen::Item root = rootIn(memory.get());
    qen::lwpresets::write(root, presets(Presets));
    qen::bench::Rows rows;
    qen::Item key = root;
    while (memory->next(qen::Item(key), key) && qen::Item::compare(key, root) > 0 &&
           key.depth() > root.depth()) {
        const qen::Item* value = key.fetch();
        rows.emplace_back(key, value ? *value : qen::Item());
    }
    qen::bench::ScratchFolder folder;
    qen::bench::StockKeyValueTable table(folder.database());
    table.replay(state, {rows});
    state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_WritePresets_StockSqlite)->Unit(benchmark::kMicrosecond);

// 100 presets: the five defaults of a first start and 95 read from a store. Each iteration marks
// the rows for a rebuild (a move with nothing marked is a change) and rebuilds them.
void BM_RebuildRows(benchmark::State& state) {
    qen::bench::ensureSystem();
    qen::SmartPointer<qen::LWPresetList> list(new qen::LWPresetList);
    qen::SmartPointer<qen::MemoryStore> memory(new qen::MemoryStore);
    const qen::Item root = rootIn(memory.get());
    qen::lwpresets::write(root, presets(Presets - 5));
    list->readFromStore(root);
    if (list->getPresets().size() != size_t(Presets)) {
        state.SkipWithError("not 100 presets");
        return;
    }
    for (auto _ : state) {
        list->slotMoveUp();
        list->updateList();
    }
    state.counters["rows"] = double(list->getTreeList()->getActiveNode()->m_nodes.size());
}
BENCHMARK(BM_RebuildRows)->Unit(benchmark::kMicrosecond);

} // namespace
