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
#include "pellix-client/qenBenchSignIn.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenRepository.h"
#include "support/qenPhantomDatum.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>
#include <vtkCamera.h>
#include <vtkImageActor.h>
#include <vtkImageData.h>
#include <vtkImageMapToWindowLevelColors.h>
#include <vtkImageMapper3D.h>
#include <vtkImageReslice.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkRenderer.h>

#include <cstring>
#include <string>

namespace {

using namespace qen;

constexpr int SliceSize = 256;

// The shell with "ann" signed in locally, the phantom item and `views` views of it, 256 pixels each.
struct GadgetSliceBench {
    GadgetSliceBench(benchmark::State& state, int views = 1)
        : gl(state, SliceSize, SliceSize) {
        if (!gl.ready())
            return;
        state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        System* system = internal::g_system;
        temp.makeDirectory("data");
        temp.makeDirectory("cache");
        system->setApplicationDirectory((temp / "data").c_str());
        system->setCacheDirectory((temp / "cache").c_str());
        system->resourceLocator->addResourcePackagesFromDirectory(getBuildResourceDirectory());
        system->processFramebufferSizeChange(SliceSize, SliceSize);
        installVolumeDataNodes();
        shell = ZadiviVavivu::getSingleton();
        PellixViewerLogic* logic = shell->getLogic();
        bench::signInLocally(logic);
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
    ~GadgetSliceBench() {
        if (gl.ready())
            gl.context.bindTarget();
        ZadiviVavivu::releaseSingleton();
    }
    void frame() {
        gl.context.bindTarget();
        Renderer* renderer = gl.renderer.get();
        renderer->start();
        renderer->clearInternal(Float4(0, 0, 0, 1));
        window->onTimer(1);
        window->onRender(renderer);
        renderer->stop();
        qen::gl.Finish();
    }

    test::TemporaryDirectory temp;
    bench::GLBenchContext gl;
    ZadiviVavivu* shell = nullptr;
    Datum* datum = nullptr;
    GadgetRenderWindow* window = nullptr;
};

// The plain pipeline over the phantom's voxels held contiguously, cutting axial slice `z` into 128 x
// 128 pixels shown in a 256-pixel window.
struct PlainSlicePipeline {
    PlainSlicePipeline() {
        const kova::test::Phantom phantom;
        const auto& sizes = kova::test::Phantom::Sizes;
        image->SetDimensions(int(sizes[0]), int(sizes[1]), int(sizes[2]));
        image->SetSpacing(1, 1, 2);
        image->AllocateScalars(VTK_UNSIGNED_SHORT, 1);
        auto* voxels = static_cast<uint16_t*>(image->GetScalarPointer());
        kova::test::Volume& volume = const_cast<kova::test::Phantom&>(phantom).volume;
        for (int z = 0; z < int(sizes[2]); ++z)
            for (int y = 0; y < int(sizes[1]); ++y)
                for (int x = 0; x < int(sizes[0]); ++x)
                    *voxels++ = volume.value(x, y, z);
        reslice->SetInputData(image);
        reslice->SetInterpolationModeToNearestNeighbor();
        reslice->SetOutputDimensionality(2);
        reslice->SetOutputExtent(0, int(sizes[0]) - 1, 0, int(sizes[1]) - 1, 0, 0);
        reslice->SetOutputSpacing(1, 1, 1);
        reslice->SetOutputOrigin(0, 0, 0);
        colours->SetInputConnection(reslice->GetOutputPort());
        colours->SetWindow(400);
        colours->SetLevel(40 + 1024);
        actor->GetMapper()->SetInputConnection(colours->GetOutputPort());
        window->SetSize(SliceSize, SliceSize);
        window->AddRenderer(renderer);
        renderer->AddActor(actor);
        slice(24);
        colours->Update();
        renderer->ResetCamera();
        renderer->GetActiveCamera()->ParallelProjectionOn();
    }
    ~PlainSlicePipeline() { window->Finalize(); }
    void slice(int z) {
        axes->Identity();
        axes->SetElement(2, 3, 2.0 * z);
        reslice->SetResliceAxes(axes);
    }
    void frame() {
        window->Render();
        window->BlitFrameTo(0, 0, SliceSize, SliceSize);
        qen::gl.Finish();
    }

    vtkNew<vtkImageData> image;
    vtkNew<vtkMatrix4x4> axes;
    vtkNew<vtkImageReslice> reslice;
    vtkNew<vtkImageMapToWindowLevelColors> colours;
    vtkNew<vtkImageActor> actor;
    vtkNew<vtkRenderer> renderer;
    vtkSmartPointer<vtkQenRenderWindow> window = vtkSmartPointer<vtkQenRenderWindow>::New();
};

// Arg 0: the gadget with every cube in memory; 1: the gadget loading the slice's cubes in each frame;
// 2: the plain pipeline.
void BM_AxialFrame(benchmark::State& state) {
    GadgetSliceBench bench(state);
    if (!bench.gl.ready())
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
        bench.gl.context.bindTarget();
        PlainSlicePipeline plain;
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
    if (!bench.gl.ready())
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
    if (!bench.gl.ready())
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
