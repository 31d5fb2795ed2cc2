// A view's frame on llvmpipe through the render-window gadget, 256 x 256 pixels, over the CT phantom
// item (128 x 128 x 48 voxels as cubes): the bracket, the reslice from cubes in memory (warm) or
// loaded by the frame (cold), the level window on the GPU and the copy into the framebuffer, against
// a plain VTK pipeline over the same voxels held contiguously (vtkImageReslice ->
// vtkImageMapToWindowLevelColors -> vtkImageActor). Each frame shows another slice (24 and 25 in
// turn) so both sides reslice. Also a level change alone against a new slice, and the scene rebuild
// of four views of one item. Frames are finished (glFinish) before the clock stops; the GL renderer
// is the label.
#include "core-kova/kovaSliceViewTesting.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenApplication.h"
#include "core/system/qenSystem.h"
#include "glue-opengl/qenGLBenchContext.h"
#include "glue-opengl/qenGLFunctions.h"
#include "net/qenClientUserTable.h"
#include "pellix-client/qenGadgetRenderWindow.h"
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

#include <cstring>
#include <string>

namespace {

using namespace qen;

constexpr int SliceSize = 256;

// The shell with "ann" signed in locally, the phantom item and `views` views of it, 256 pixels each.
struct GadgetSliceBench : bench::SignedInShell {
    GadgetSliceBench(benchmark::State& state, int views = 1)
        : SignedInShell(state, SliceSize, SliceSize) {
        if (!gl->ready())
            return;
        state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        datum = test::addPhantomDatum(*logic->m_repository, logic->m_localUserGUID);
        for (int i = 0; i < views; ++i) {
            View* view = i == 0 ? shell->getActiveView() : nullptr;
            if (!view) {
                shell->getViews().push_back(SmartPointer<View>(new View(shell)));
                view = shell->getViews().back().get();
            }
            View::ViewParameters parameters;
            parameters.viewMode = i % 3;
            view->setDatum(datum, parameters);
            view->getRenderWindow()->setBounds(Rect{Float2(0, 0), Float2(SliceSize, SliceSize)});
            view->getRenderWindow()->validateLayout();
            view->getRenderWindow()->onTimer(1);
        }
        window = shell->getViews().front()->getRenderWindow();
    }
    void frame() { bench::drawWindowFrame(*gl, window); }

    Datum* datum = nullptr;
    GadgetRenderWindow* window = nullptr;
};

// Arg 0: the gadget with every cube in memory; 1: the gadget loading the slice's cubes in each frame;
// 2: the plain pipeline.
void BM_AxialFrame(benchmark::State& state) {
    GadgetSliceBench bench(state);
    if (!bench.gl->ready())
        return;
    bench.frame();
    int which = 0;
    if (state.range(0) < 2) {
        const bool cold = state.range(0) == 1;
        for (auto _ : state) {
            if (cold) {
                state.PauseTiming();
                bench.datum->ext->cube->disableMemoryRepresentation(true);
                state.ResumeTiming();
            }
            bench.window->kovaSetCurrentSlicePosition(24 + (which ^= 1));
            bench.frame();
        }
    } else {
        bench.gl->context.bindTarget();
        // The phantom's voxels held contiguously, axial slices of 128 x 128 pixels in a 256-pixel
        // window.
        const kova::test::Phantom phantom;
        const auto& sizes = kova::test::Phantom::Sizes;
        kova::test::Volume& volume = const_cast<kova::test::Phantom&>(phantom).volume;
        bench::PlainSlicePipeline plain({int(sizes[0]), int(sizes[1]), int(sizes[2])}, {1, 1, 2}, SliceSize,
                                        24, [&](int x, int y, int z) { return volume.value(x, y, z); });
        for (auto _ : state) {
            plain.slice(24 + (which ^= 1));
            plain.frame();
        }
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AxialFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg 0: a frame whose only change is the level; 1: a frame on a new slice; 2: the level change's own
// work without a frame (the bounds handed to the mapper in the timer step).
void BM_LevelChangeVsSlice(benchmark::State& state) {
    GadgetSliceBench bench(state);
    if (!bench.gl->ready())
        return;
    bench.frame();
    int which = 0;
    for (auto _ : state) {
        which ^= 1;
        if (state.range(0) == 1) {
            bench.window->kovaSetCurrentSlicePosition(24 + which);
        } else {
            bench.window->kovaSetLevelWindow(Float2(which ? 60.0f : 40.0f, 400));
            if (state.range(0) == 2) {
                bench.window->onTimer(1);
                continue;
            }
        }
        bench.frame();
    }
}
BENCHMARK(BM_LevelChangeVsSlice)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scene rebuild of four views of one item (marked as the shell's postAllUpdate marks them).
void BM_SceneRebuildFourViews(benchmark::State& state) {
    GadgetSliceBench bench(state, 4);
    if (!bench.gl->ready())
        return;
    for (auto _ : state) {
        for (const SmartPointer<View>& view : bench.shell->getViews())
            view->getRenderWindow()->postUpdate(false);
        for (const SmartPointer<View>& view : bench.shell->getViews())
            view->getRenderWindow()->onTimer(1);
    }
}
BENCHMARK(BM_SceneRebuildFourViews)->Unit(benchmark::kMicrosecond);

} // namespace
