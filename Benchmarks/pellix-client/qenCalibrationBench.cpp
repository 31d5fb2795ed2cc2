// The display calibration on llvmpipe: one frame of the axial phantom view (256 x 256, the render
// window's timer and render, finished with glFinish) drawn through the default calibration lookup
// against the same view uncalibrated, in the same run; and the lookup texture's rebuild after a
// lookup change (4096 entries: the image, a new wrapper and the texture's update). The GL
// renderer is the label.
#include "glue-opengl/qenGLBenchContext.h"
#include "glue-opengl/qenGLFunctions.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenRepository.h"
#include "support/qenBenchShell.h"
#include "support/qenPhantomDatum.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>

namespace {

using namespace qen;

constexpr int ViewSize = 256;

// The shell with "ann" signed in locally and its active view showing the phantom, axial.
struct CalibrationViewBench : bench::SignedInShell {
    CalibrationViewBench(benchmark::State& state, bool calibrated)
        : SignedInShell(state, ViewSize, ViewSize) {
        if (!gl->ready())
            return;
        state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        Datum* datum = test::addPhantomDatum(*logic->m_repository, logic->m_localUserGUID);
        View* view = shell->getActiveView();
        view->setDatum(datum, View::ViewParameters());
        window = view->getRenderWindow();
        window->setBounds(Rect{Float2(0, 0), Float2(ViewSize, ViewSize)});
        window->validateLayout();
        shell->setCalibrationMode(calibrated ? 1 : 0);
        window->onTimer(1);
    }
    void frame() { bench::drawWindowFrame(*gl, window); }

    GadgetRenderWindow* window = nullptr;
};

// Arg 0: uncalibrated; 1: through the default calibration lookup.
void BM_PhantomFrame(benchmark::State& state) {
    const bool calibrated = state.range(0) == 1;
    CalibrationViewBench bench(state, calibrated);
    if (!bench.gl->ready())
        return;
    if (calibrated && !qenVtkOpenGLTextureWrapper::registered()) {
        state.SkipWithError("no calibration texture was made");
        return;
    }
    bench.frame();
    for (auto _ : state)
        bench.frame();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PhantomFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A lookup change as the next scene build meets it: every iteration a new version.
void BM_CalibrationTextureRebuild(benchmark::State& state) {
    Vector<float> lookup(4096);
    for (size_t i = 0; i < lookup.size(); ++i)
        lookup[i] = float(i) / 4095.0f;
    int version = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(qenVtkOpenGLTextureWrapper::select(true, lookup, ++version));
    Object::setSingleton(qenVtkOpenGLTextureWrapper::NamedObject, nullptr);
}
BENCHMARK(BM_CalibrationTextureRebuild)->Unit(benchmark::kMicrosecond);

} // namespace
