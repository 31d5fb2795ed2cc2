// The view's loading and restore: setDatum of the phantom into four coacting views (item
// cleared again after each round) against its peer, four direct loadDatum calls of the logic (and
// their unloads) on the same item in the same run; and a 1 KiB hanging item through the decoder
// and its log check, and through the whole restore of an item the repository does not hold.
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenSystem.h"
#include "core/types/qenItem.h"
#include "net/qenClientUserTable.h"
#include "pellix-client/qenHangingItem.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewSet.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "support/qenBenchShell.h"
#include "support/qenPhantomDatum.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using qen::Datum;
using qen::SmartPointer;
using qen::View;
using qen::ZadiviVavivu;

// The shell with a user signed in locally and one phantom item; four views, all in the active
// view's set.
struct ViewLoadingBench : qen::bench::SignedInShell {
    ViewLoadingBench()
        : SignedInShell(800, 600) {
        datum = qen::test::addPhantomDatum(*logic->m_repository, logic->m_localUserGUID);
        views.push_back(shell->getActiveView());
        for (int i = 0; i < 3; ++i) {
            shell->getViews().push_back(SmartPointer<View>(new View(shell)));
            views.push_back(shell->getViews().back().get());
            views.back()->slotToggleCoacting();
        }
    }

    Datum* datum = nullptr;
    std::vector<View*> views;
};

void BM_SetDatumIntoFourCoactingViews(benchmark::State& state) {
    ViewLoadingBench bench;
    if (bench.shell->getActiveView()->getCoactingSet()->size() != 4) {
        state.SkipWithError("the views do not coact");
        return;
    }
    const View::ViewParameters defaults;
    for (auto _ : state) {
        for (View* view : bench.shell->getActiveView()->getCoactingSet()->m_views)
            view->setDatum(bench.datum, defaults);
        for (View* view : bench.views)
            view->setDatum(nullptr, defaults);
    }
}
BENCHMARK(BM_SetDatumIntoFourCoactingViews)->Unit(benchmark::kMicrosecond);

// The peer: the logic's registration of four users of the item, then their removal.
void BM_FourDirectLoadDatumCalls(benchmark::State& state) {
    ViewLoadingBench bench;
    for (auto _ : state) {
        for (View* view : bench.views)
            benchmark::DoNotOptimize(bench.logic->loadDatum(bench.datum, view));
        for (View* view : bench.views)
            bench.logic->unloadDatum(bench.datum, view);
    }
}
BENCHMARK(BM_FourDirectLoadDatumCalls)->Unit(benchmark::kMicrosecond);

// About 1 KiB of keys and values, ending with a GUID.
qen::Item hangingItemOfOneKiB() {
    qen::Item item;
    while (item.length() < 1024 - 80) {
        item.addString("slicePos");
        item.addInteger(1000);
        item.addString("levelWindow");
        item.addFloat(40);
        item.addFloat(400);
    }
    item.addString("viewMode");
    item.addInteger(1);
    item.addString("datumGUID");
    item.addGUID(qen::test::guidOf(0xB0, 1));
    return item;
}

void BM_HangingItemDecode1KiB(benchmark::State& state) {
    const qen::Item item = hangingItemOfOneKiB();
    for (auto _ : state) {
        int count = 0;
        benchmark::DoNotOptimize(qen::HangingItem::holdsOnlyKeys(item, count));
        benchmark::DoNotOptimize(qen::HangingItem::decode(item));
    }
    state.counters["bytes"] = double(item.length());
}
BENCHMARK(BM_HangingItemDecode1KiB)->Unit(benchmark::kMicrosecond);

// The whole restore of an item the repository does not hold: log line, decoding, the clearing
// setDatum and the lookup.
void BM_HangingItemRestore1KiB(benchmark::State& state) {
    ViewLoadingBench bench;
    const qen::Item item = hangingItemOfOneKiB();
    for (auto _ : state)
        bench.views[0]->deserializeFromItem(item);
}
BENCHMARK(BM_HangingItemRestore1KiB)->Unit(benchmark::kMicrosecond);

} // namespace
