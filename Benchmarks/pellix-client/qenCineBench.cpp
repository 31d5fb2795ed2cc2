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
#include "pellix-client/qenBenchSignIn.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenGadgetTimeline.h"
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
struct CineViewBench {
    explicit CineViewBench(benchmark::State& state)
        : gl(state, CineSize, CineSize) {
        if (!gl.ready())
            return;
        state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        System* system = internal::g_system;
        temp.makeDirectory("data");
        temp.makeDirectory("cache");
        system->setApplicationDirectory((temp / "data").c_str());
        system->setCacheDirectory((temp / "cache").c_str());
        system->resourceLocator->addResourcePackagesFromDirectory(getBuildResourceDirectory());
        system->processFramebufferSizeChange(CineSize, CineSize);
        installVolumeDataNodes();
        shell = ZadiviVavivu::getSingleton();
        PellixViewerLogic* logic = shell->getLogic();
        bench::signInLocally(logic);
        Datum* datum = test::addPhantomDatum(*logic->m_repository, logic->m_localUserGUID, cinePhantom());
        view = shell->getActiveView();
        view->setDatum(datum, View::ViewParameters());
        window = view->getRenderWindow();
        window->setBounds(Rect{Float2(0, 0), Float2(CineSize, CineSize)});
        window->validateLayout();
        window->onTimer(1);
        now = system->frameTime.load();
        view->invokeApplicationTick();
        view->setCineRunning(true);
    }
    ~CineViewBench() {
        if (gl.ready())
            gl.context.bindTarget();
        ZadiviVavivu::releaseSingleton();
    }
    // One film frame: the frame time moves one frame duration on, so the step shows the next slice.
    void frame() {
        now += uint32_t(view->getCineTimeline().getTotalTime() / CineSlices);
        internal::g_system->frameTime = now;
        view->invokeApplicationTick();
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
    View* view = nullptr;
    GadgetRenderWindow* window = nullptr;
    uint32_t now = 0;
};

// The plain pipeline over the same phantom voxels (stored values, HU + 1024) held contiguously.
struct PlainCinePipeline {
    PlainCinePipeline() {
        const test::PhantomDatumOptions o = cinePhantom();
        image->SetDimensions(CineSize, CineSize, CineSlices);
        image->SetSpacing(o.spacing[0], o.spacing[1], o.spacing[2]);
        image->AllocateScalars(VTK_UNSIGNED_SHORT, 1);
        auto* voxels = static_cast<uint16_t*>(image->GetScalarPointer());
        for (int z = 0; z < CineSlices; ++z)
            for (int y = 0; y < CineSize; ++y)
                for (int x = 0; x < CineSize; ++x)
                    *voxels++ = uint16_t(test::phantomHU(o, x, y, z) + 1024);
        reslice->SetInputData(image);
        reslice->SetInterpolationModeToNearestNeighbor();
        reslice->SetOutputDimensionality(2);
        reslice->SetOutputExtent(0, CineSize - 1, 0, CineSize - 1, 0, 0);
        reslice->SetOutputSpacing(1, 1, 1);
        reslice->SetOutputOrigin(0, 0, 0);
        colours->SetInputConnection(reslice->GetOutputPort());
        colours->SetWindow(400);
        colours->SetLevel(40 + 1024);
        actor->GetMapper()->SetInputConnection(colours->GetOutputPort());
        window->SetSize(CineSize, CineSize);
        window->AddRenderer(renderer);
        renderer->AddActor(actor);
        slice(0);
        colours->Update();
        renderer->ResetCamera();
        renderer->GetActiveCamera()->ParallelProjectionOn();
    }
    ~PlainCinePipeline() { window->Finalize(); }
    void slice(int z) {
        axes->Identity();
        axes->SetElement(2, 3, cinePhantom().spacing[2] * z);
        reslice->SetResliceAxes(axes);
    }
    void frame() {
        window->Render();
        window->BlitFrameTo(0, 0, CineSize, CineSize);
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

// Arg 0: the film through the view; 1: the plain pipeline stepping the same slices.
void BM_CinePlayback(benchmark::State& state) {
    CineViewBench bench(state);
    if (!bench.gl.ready())
        return;
    bench.frame();
    if (state.range(0) == 0) {
        for (auto _ : state)
            bench.frame();
    } else {
        bench.gl.context.bindTarget();
        PlainCinePipeline plain;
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
