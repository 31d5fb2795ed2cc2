// The presentation-state overlay's per-frame rebuild on a 256 x 256 view of the phantom: 1 000
// polylines of 8 points each (7 segments), through setupActors, against its peer in the same
// run, the same segment end points converted to the screen in one plain loop with the same
// conversion of the render window.
#include "core/system/qenSystem.h"
#include "pellix-client/qenGadgetPresentationState.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenDatumExtPresentationState.h"
#include "support/qenBenchShell.h"
#include "support/qenPhantomDatum.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>

namespace presentation_state_bench {
namespace {

using qen::DatumExtPresentationState;
using qen::Float2;

constexpr int Size = 256;
constexpr int Objects = 1000;
constexpr int PointsPerObject = 8;

// The base class is constructed first, so the constructor body can already use shell and logic.
// Both benchmarks build their own instance, which gives them identical polylines to work on.
struct OverlayBench : qen::bench::SignedInShell {
    OverlayBench()
        : SignedInShell(Size, Size, [] { qen::internal::g_system->getTheme()->m_sizeA = 32; }) {
        qen::Datum* series = qen::test::addPhantomDatum(*logic->m_repository, logic->m_localUserGUID);
        view = shell->getActiveView();
        view->setDatum(series, qen::View::ViewParameters());
        window = view->getRenderWindow();
        const qen::Rect bounds{Float2(0, 0), Float2(Size, Size)};
        window->setBounds(bounds);
        window->validateLayout();
        window->onTimer(1);
        qen::Rect area;
        state = view->savePresentationState("bench", area);
        // Leaving here keeps overlay null, which ready() reports, so a benchmark skips with an
        // error instead of timing nothing.
        if (!state)
            return;
        DatumExtPresentationState& ps = *state->ext->presentationState;
        // Whatever the save put in is dropped, so the object count depends on Objects alone.
        ps.graphicObjects.clear();
        for (int i = 0; i < Objects; ++i) {
            DatumExtPresentationState::GraphicObject object;
            object.type = DatumExtPresentationState::TypePolyline;
            // Polyline i starts at (i % 100, i / 10) and zigzags right in steps of 3, with y
            // alternating by 2. The last one, i = 999, runs from (99, 99) to (120, 101), so every
            // point stays inside the 256 x 256 view.
            for (int p = 0; p < PointsPerObject; ++p)
                object.points.push_back(Float2(float(i % 100 + 3 * p), float(i / 10 + 2 * (p % 2))));
            ps.graphicObjects.push_back(object);
        }
        // The view now shows the edited state instead of the series, so bounds, layout and a timer
        // pass are repeated before the overlay is fetched.
        view->setDatum(state.get(), qen::View::ViewParameters());
        window->setBounds(bounds);
        window->validateLayout();
        window->onTimer(1);
        overlay = view->getPresentationStateOverlay();
        overlay->setBounds(bounds);
    }
    // The null test comes first because after an early return from the constructor the view may
    // hold no state.
    bool ready() const { return overlay && view->getExtPresentationState(); }

    qen::View* view = nullptr;
    qen::GadgetRenderWindow* window = nullptr;
    qen::SmartPointer<qen::Datum> state;
    qen::GadgetPresentationState* overlay = nullptr;
};

void BM_OverlayRebuild(benchmark::State& benchState) {
    OverlayBench bench;
    if (!bench.ready()) {
        benchState.SkipWithError("no presentation state shown");
        return;
    }
    for (auto _ : benchState) {
        bench.overlay->setupActors();
        benchmark::DoNotOptimize(bench.overlay->getGraphicsActor().m_points.data());
    }
    // Read after the loop, from the last rebuild. Comparing it with the peer's counter shows
    // whether both handled the same number of points.
    benchState.counters["points"] = double(bench.overlay->getGraphicsActor().m_points.size());
}
BENCHMARK(BM_OverlayRebuild)->Unit(benchmark::kMicrosecond);

// The peer: the same segment end points, cut once, converted in one loop.
void BM_ConvertTheSamePointsInOneLoop(benchmark::State& benchState) {
    OverlayBench bench;
    if (!bench.ready()) {
        benchState.SkipWithError("no presentation state shown");
        return;
    }
    qen::Vector<Float2> points;
    // Each object is taken by value, so the cached points are computed in a copy and the view's
    // own objects stay as they were.
    for (DatumExtPresentationState::GraphicObject object :
         bench.view->getExtPresentationState()->graphicObjects) {
        object.calculateCachedPoints(Float2(1, 1));
        points.insert(points.end(), object.cachedPoints.begin(), object.cachedPoints.end());
    }
    // Sized before timing starts, so the loop measures conversion and not allocation.
    qen::Vector<Float2> out(points.size());
    // The overlay's left top corner is added to every converted point; with the bounds set above
    // it is (0, 0).
    const Float2 corner = bench.overlay->getBounds().leftTop;
    for (auto _ : benchState) {
        for (size_t i = 0; i < points.size(); ++i) {
            Float2 display;
            bench.window->kova2dIndexToDisplay_PRESENTATION_STATES(points[i], display);
            out[i] = display + corner;
        }
        benchmark::DoNotOptimize(out.data());
    }
    benchState.counters["points"] = double(points.size());
}
BENCHMARK(BM_ConvertTheSamePointsInOneLoop)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace presentation_state_bench
