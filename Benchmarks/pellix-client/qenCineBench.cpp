// DICOM cine on llvmpipe: the 256 x 256 x 64 phantom item played through the view (its cine step
// at a frame time one frame duration later, then the render window's timer and render), one new
// slice a frame, against plain VTK stepping the same voxels held contiguously (vtkImageReslice ->
// vtkImageMapToWindowLevelColors -> vtkImageActor). Frames are finished (glFinish) before the
// clock stops; the GL renderer is the label. Also the timeline gadget's setTime alone.
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenSystem.h"
#include "core/system/qenSystemInternals.h"
#include "glue-opengl/qenGLBenchContext.h"
#include "glue-opengl/qenGLFunctions.h"
#include "net/qenClientUserTable.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenGadgetTimeline.h"
#include "pellix-client/qenPlainSlicePipeline.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenRepository.h"
#include "support/qenBenchShell.h"
#include "support/qenPhantomDatum.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace qen;

constexpr int CineSize = 256;
constexpr int CineSlices = 64;

test::PhantomDatumOptions cinePhantom() {
    test::PhantomDatumOptions options;
    options.size = {CineSize, CineSize, CineSlices};
    return options;
}

// The shell with "ann" signed in locally and its active view showing the phantom film, cine running.
struct CineViewBench : bench::SignedInShell {
    explicit CineViewBench(benchmark::State& state)
        : SignedInShell(state, CineSize, CineSize) {
        if (!gl->ready())
            return;
        state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        Datum* datum = test::addPhantomDatum(*logic->m_repository, logic->m_localUserGUID, cinePhantom());
        view = shell->getActiveView();
        view->setDatum(datum, View::ViewParameters());
        window = view->getRenderWindow();
        window->setBounds(Rect{Float2(0, 0), Float2(CineSize, CineSize)});
        window->validateLayout();
        window->onTimer(1);
        now = internal::g_system->frameTime.load();
        view->invokeApplicationTick();
        view->setCineRunning(true);
    }
    // One film frame: the frame time moves one frame duration on, so the step shows the next slice.
    void frame() {
        now += uint32_t(view->getCineTimeline().getTotalTime() / CineSlices);
        internal::g_system->frameTime = now;
        view->invokeApplicationTick();
        bench::drawWindowFrame(*gl, window);
    }

    View* view = nullptr;
    GadgetRenderWindow* window = nullptr;
    uint32_t now = 0;
};

// Arg 0: the film through the view; 1: the plain pipeline stepping the same slices.
void BM_CinePlayback(benchmark::State& state) {
    CineViewBench bench(state);
    if (!bench.gl->ready())
        return;
    bench.frame();
    if (state.range(0) == 0) {
        for (auto _ : state)
            bench.frame();
    } else {
        bench.gl->context.bindTarget();
        const test::PhantomDatumOptions o = cinePhantom();
        // The same phantom voxels (stored values, HU + 1024) held contiguously.
        bench::PlainSlicePipeline plain(
            {CineSize, CineSize, CineSlices}, o.spacing, CineSize, 0,
            [&](int x, int y, int z) { return uint16_t(test::phantomHU(o, x, y, z) + 1024); });
        int slice = 0;
        for (auto _ : state) {
            plain.slice(slice = (slice + 1) % CineSlices);
            plain.frame();
        }
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CinePlayback)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The timeline's setTime on every cine step: texts, slider and buttons.
void BM_TimelineSetTime(benchmark::State& state) {
    SmartPointer<GadgetTimeline> timeline(new GadgetTimeline);
    int current = 0;
    for (auto _ : state) {
        current = (current + 125) % 75000;
        timeline->setTime(true, false, current, 75000);
    }
}
BENCHMARK(BM_TimelineSetTime)->Unit(benchmark::kMicrosecond);

} // namespace
