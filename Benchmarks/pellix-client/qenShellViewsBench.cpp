// The shell's view management: a series step (next, then previous) and a slice step through four
// coacting views that show the phantom, against the four loads a series step makes when the
// inbox has a next series; and a view added beside the active view and closed again (its release
// included), with the active view empty and showing the phantom, against a view made and
// destroyed alone.
#include "core/gui/qenTheme.h"
#include "core/system/qenSystem.h"
#include "pellix-client/qenGadgetRenderWindow.h"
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
using qen::View;
using qen::ZadiviVavivu;

// The shell on a tablet (four views allowed) with a user signed in locally and two phantom
// series; `coacting` views in the active view's set, each showing the first series with its
// scene built.
struct ShellViewsBench : qen::bench::SignedInShell {
    explicit ShellViewsBench(int coacting)
        : SignedInShell(800, 600, [] { qen::internal::g_system->getTheme()->m_maxViews = 4; }) {
        first = qen::test::addPhantomDatum(*logic->m_repository, logic->m_localUserGUID, {}, 1);
        second = qen::test::addPhantomDatum(*logic->m_repository, logic->m_localUserGUID, {}, 2);
        if (coacting > 0)
            shell->loadDatum(first);
        for (int i = 1; i < coacting; ++i) {
            shell->slotAddView();
            shell->getViews().back()->slotToggleCoacting();
        }
        for (const qen::SmartPointer<View>& view : shell->getViews())
            view->getRenderWindow()->onTimer(1);
    }
    ~ShellViewsBench() { shell->closeAllViews(); }
    bool coacts(size_t count) const { return shell->getActiveView()->getCoactingSet()->size() == count; }

    Datum* first = nullptr;
    Datum* second = nullptr;
};

void BM_SeriesStepFourCoactingViews(benchmark::State& state) {
    ShellViewsBench bench(4);
    if (!bench.coacts(4)) {
        state.SkipWithError("the views do not coact");
        return;
    }
    for (auto _ : state) {
        bench.shell->slotNextSeries();
        bench.shell->slotPrevSeries();
    }
}
BENCHMARK(BM_SeriesStepFourCoactingViews)->Unit(benchmark::kMicrosecond);

// The loads of a series step: every view of the set to the other series in its mode and back.
void BM_SeriesStepLoadsFourViews(benchmark::State& state) {
    ShellViewsBench bench(4);
    std::vector<View*> views(bench.shell->getActiveView()->getCoactingSet()->m_views);
    for (auto _ : state) {
        for (Datum* datum : {bench.second, bench.first})
            for (View* view : views) {
                View::ViewParameters parameters;
                parameters.viewMode = view->getRenderWindow()->kovaGetViewMode();
                view->setDatum(datum, parameters);
            }
    }
}
BENCHMARK(BM_SeriesStepLoadsFourViews)->Unit(benchmark::kMicrosecond);

void BM_SliceStepFourCoactingViews(benchmark::State& state) {
    ShellViewsBench bench(4);
    if (!bench.coacts(4)) {
        state.SkipWithError("the views do not coact");
        return;
    }
    for (auto _ : state) {
        bench.shell->slotSliceStep(1);
        bench.shell->slotSliceStep(-1);
    }
}
BENCHMARK(BM_SliceStepFourCoactingViews)->Unit(benchmark::kMicrosecond);

// Arg 0: the active view is empty; 1: it shows the phantom, which the new view loads.
void BM_AddAndCloseView(benchmark::State& state) {
    ShellViewsBench bench(int(state.range(0)));
    for (auto _ : state) {
        bench.shell->slotAddView();
        bench.shell->closeView(bench.shell->getViews().back().get());
        // The closed view's release, which the next main-loop step would make.
        qen::internal::removeAllTimedReferences();
    }
    if (bench.shell->getViews().size() != 1)
        state.SkipWithError("a view was left over");
}
BENCHMARK(BM_AddAndCloseView)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The peer of the pair: a view made and destroyed alone, its gadgets and render window included.
void BM_ViewConstructAndRelease(benchmark::State& state) {
    ShellViewsBench bench(0);
    for (auto _ : state) {
        qen::SmartPointer<View> view(new View(bench.shell));
        benchmark::DoNotOptimize(view.get());
    }
}
BENCHMARK(BM_ViewConstructAndRelease)->Unit(benchmark::kMicrosecond);

} // namespace
