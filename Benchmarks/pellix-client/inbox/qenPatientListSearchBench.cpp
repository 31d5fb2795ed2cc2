// The list window's handling of one retrieve status item from 20 archives (each with pending
// retrieves, progress and failures), in the booted shell with a user signed in locally: the whole
// slot, which reads the item and rewrites four lines of the inbox's status row; its peer is the
// reading of the same item alone, measured in the same run.
#include "core/types/qenItem.h"
#include "core/types/qenString.h"
#include "glue-opengl/qenGLBenchContext.h"
#include "pellix-client/inbox/qenInboxStatusItems.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "support/qenBenchShell.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>

namespace patient_list_search_bench {

using StatusBench = qen::bench::SignedInShell;

// A scanning adapter and 20 archives; every third waits, every fourth has failures.
qen::Item twentyArchives() {
    qen::Item status;
    status.addInteger(1);
    for (int i = 0; i < 20; ++i) {
        qen::Item pairs;
        pairs.addString("pacsName");
        pairs.addString(qen::String::format("ARCHIVE_%02d", i));
        pairs.addString("pendingRetrieves");
        pairs.addInteger(i + 1);
        pairs.addString("totalPercent");
        pairs.addFloat(i / 20.0);
        pairs.addString("totalFails");
        pairs.addInteger(i % 4 == 0 ? 1 : 0);
        pairs.addString("waitingForOthers");
        pairs.addInteger(i % 3 == 0 ? 1 : 0);
        status.addSubItem(pairs);
    }
    return status;
}

void BM_ReceiveQRInformation20Archives(benchmark::State& state) {
    StatusBench bench(state);
    if (!bench.list)
        return;
    const qen::Item status = twentyArchives();
    for (auto _ : state)
        bench.list->slotReceiveQRInformation(status);
    state.counters["lines"] = double(bench.list->m_inboxServerInfo->m_lines.size());
}
BENCHMARK(BM_ReceiveQRInformation20Archives)->Unit(benchmark::kMicrosecond);

// The peer: reading the same item, without the texts and the row.
void BM_ReadQRStatus20Archives(benchmark::State& state) {
    StatusBench bench(state);
    if (!bench.list)
        return;
    const qen::Item status = twentyArchives();
    for (auto _ : state)
        benchmark::DoNotOptimize(qen::readQRStatus(status));
}
BENCHMARK(BM_ReadQRStatus20Archives)->Unit(benchmark::kMicrosecond);

} // namespace patient_list_search_bench
