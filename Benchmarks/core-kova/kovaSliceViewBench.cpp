// One 2D view's frame on llvmpipe, 512 x 512 pixels, over the reslice benchmarks' 512 x 512 x 400
// volume of 16-bit voxels held as cubes (every cube loaded), against a plain VTK pipeline over the
// same voxels held contiguously: vtkImageReslice (nearest) -> vtkImageMapToWindowLevelColors ->
// vtkImageActor, cutting the same plane into the same output pixels. Arg 0 is the view, arg 1 the
// plain pipeline. Frames are finished (glFinish) before the clock stops; the GL renderer is the label.
#include "core-kova/kovaOperation.h"
#include "core-kova/kovaSlicedGeometry3D.h"
#include "core-kova/vtkQenImageReslice.h"
#include "core-kova/vtkQenLevelWindowFilter.h"
#include "core-kova/vtkQenResliceBenchScene.h"
#include "glue-opengl/qenGLBenchContext.h"
#include "support/qenTestSliceView.h"

#include <benchmark/benchmark.h>
#include <vtkCamera.h>
#include <vtkImageActor.h>
#include <vtkImageMapToWindowLevelColors.h>
#include <vtkImageMapper3D.h>
#include <vtkImageReslice.h>
#include <vtkMatrix4x4.h>
#include <vtkRenderer.h>
#include <vtk_glew.h>

#include <array>
#include <memory>

namespace {

constexpr int Size = 512;

using qen::test::TestSliceView;
using qen::test::VolumeNode;

// What the view's reslicer was set to for one plane, so the plain pipeline cuts the same pixels.
struct PlaneSetting {
    vtkNew<vtkMatrix4x4> axes;
    int extent[6];
    double spacing[3];
};

// The view over the volume, its stack turned 30 degrees about x and 20 about y, showing slice `pos`
// or the one after it.
struct SliceViewScene {
    explicit SliceViewScene(benchmark::State& state)
        : gl(state, Size, Size) {
        if (!gl.ready())
            return;
        state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        gl.context.bindTarget();
        node = std::make_unique<VolumeNode>(
            std::array<unsigned, 3>{qen::bench::SizeX, qen::bench::SizeY, qen::bench::SizeZ},
            std::array<float, 3>{1, 1, 1}, std::array<float, 3>{0, 0, 0});
        view = std::make_unique<TestSliceView>(Size, Size);
        view->updateScene(node->node);
        view->selectViewMode(0);
        view->setLevelWindow(40, 400);
    }
    ~SliceViewScene() {
        if (view) {
            gl.context.bindTarget();
            view.reset();
        }
        node.reset();
    }
    void tilt() {
        auto* stack = dynamic_cast<kova::SlicedGeometry3D*>(
            view->navigation()->GetCreatedWorldGeometry()->GetGeometryForTimeStep(0).GetPointer());
        const kova::Point3D centre = stack->GetCenter();
        kova::Vector3D x, y;
        x[0] = 1, x[1] = 0, x[2] = 0;
        y[0] = 0, y[1] = 1, y[2] = 0;
        kova::RotationOperation aboutX(kova::OpRotate, centre, x, 30);
        stack->ExecuteOperation(&aboutX);
        kova::RotationOperation aboutY(kova::OpRotate, centre, y, 20);
        stack->ExecuteOperation(&aboutY);
        view->renderer()->GetDisplayGeometry()->Fit();
        first = view->navigation()->GetSlice()->GetPos();
    }
    // Shows the first slice or the next one: a new plane each time it changes.
    void showPlane(int which) { view->navigation()->GetSlice()->SetPos(first + unsigned(which)); }
    void frame() {
        gl.context.bindTarget();
        view->frame(*qen::bench::scene().volume);
        glFinish();
    }
    void remember(PlaneSetting& setting) {
        vtkQenImageReslice* reslicer = view->sliceMapper()->GetLocalStorage(view->renderer())->m_Reslicer;
        setting.axes->DeepCopy(reslicer->GetResliceAxes());
        reslicer->GetOutputExtent(setting.extent);
        reslicer->GetOutputSpacing(setting.spacing);
    }

    qen::bench::GLBenchContext gl;
    std::unique_ptr<VolumeNode> node;
    std::unique_ptr<TestSliceView> view;
    unsigned first = 0;
};

// The plain pipeline in a window of the same kind, its camera fitted to the slice.
struct PlainPipeline {
    explicit PlainPipeline(int slabSlices) {
        reslice->SetInputData(qen::bench::scene().image);
        reslice->SetInterpolationModeToNearestNeighbor();
        reslice->SetOutputDimensionality(2);
        if (slabSlices > 1) {
            reslice->SetSlabModeToMax();
            reslice->SetSlabNumberOfSlices(slabSlices);
        }
        colours->SetInputConnection(reslice->GetOutputPort());
        colours->SetWindow(400);
        colours->SetLevel(40 + 1024);
        actor->GetMapper()->SetInputConnection(colours->GetOutputPort());
        window->SetSize(Size, Size);
        window->AddRenderer(renderer);
        renderer->AddActor(actor);
    }
    ~PlainPipeline() { window->Finalize(); }
    // The view's plane: its axes and output pixels; a slab spans the view's slab depth in one slice.
    void use(const PlaneSetting& setting) {
        reslice->SetResliceAxes(setting.axes);
        reslice->SetOutputExtent(setting.extent[0], setting.extent[1], setting.extent[2], setting.extent[3],
                                 0, 0);
        reslice->SetOutputSpacing(setting.spacing);
        reslice->SetOutputOrigin(0, 0, 0);
    }
    void fit() {
        colours->Update();
        renderer->ResetCamera();
        renderer->GetActiveCamera()->ParallelProjectionOn();
    }
    void frame() {
        window->Render();
        glFinish();
    }

    vtkNew<vtkImageReslice> reslice;
    vtkNew<vtkImageMapToWindowLevelColors> colours;
    vtkNew<vtkImageActor> actor;
    vtkNew<vtkRenderer> renderer;
    vtkSmartPointer<vtkQenRenderWindow> window = vtkSmartPointer<vtkQenRenderWindow>::New();
};

// A frame on a new oblique plane each time, with `slab` slices to each side (0: a single slice).
void runRegenerating(benchmark::State& state, int slab) {
    SliceViewScene view(state);
    if (!view.gl.ready())
        return;
    view.tilt();
    if (slab > 0)
        view.view->setThickSlices(slab);
    PlaneSetting planes[2];
    for (int which : {0, 1}) {
        view.showPlane(which);
        view.frame();
        view.remember(planes[which]);
    }
    int which = 0;
    if (state.range(0) == 0) {
        for (auto _ : state) {
            view.showPlane(which ^= 1);
            view.frame();
        }
    } else {
        PlainPipeline plain(2 * slab + 1);
        plain.use(planes[0]);
        plain.fit();
        for (auto _ : state) {
            plain.use(planes[which ^= 1]);
            plain.frame();
        }
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FrameRegenerateOblique(benchmark::State& state) {
    runRegenerating(state, 0);
}
BENCHMARK(BM_FrameRegenerateOblique)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameThickMip21(benchmark::State& state) {
    runRegenerating(state, 10);
}
BENCHMARK(BM_FrameThickMip21)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame whose only change is the level window.
void BM_FrameLevelWindowOnly(benchmark::State& state) {
    SliceViewScene view(state);
    if (!view.gl.ready())
        return;
    view.tilt();
    view.frame();
    int which = 0;
    if (state.range(0) == 0) {
        for (auto _ : state) {
            view.view->setLevelWindow((which ^= 1) ? 60 : 40, 400);
            view.frame();
        }
    } else {
        PlaneSetting plane;
        view.remember(plane);
        PlainPipeline plain(1);
        plain.use(plane);
        plain.fit();
        plain.frame();
        for (auto _ : state) {
            plain.colours->SetLevel((which ^= 1) ? 60 + 1024 : 40 + 1024);
            plain.frame();
        }
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameLevelWindowOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The slice mapper's update when nothing changed (no drawing), against the plain pipeline's update
// of its unchanged colour mapping.
void BM_FrameUnchanged(benchmark::State& state) {
    SliceViewScene view(state);
    if (!view.gl.ready())
        return;
    view.frame();
    kova::QenImageVtkMapper2D* mapper = view.view->sliceMapper();
    kova::BaseRenderer* renderer = view.view->renderer();
    if (state.range(0) == 0) {
        for (auto _ : state)
            mapper->Update(renderer);
    } else {
        PlaneSetting plane;
        view.remember(plane);
        PlainPipeline plain(1);
        plain.use(plane);
        plain.fit();
        for (auto _ : state)
            plain.colours->Update();
    }
}
BENCHMARK(BM_FrameUnchanged)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The cross lines of three other views' planes (sagittal, coronal, oblique) over an axial view.
void BM_CrossLinePaint(benchmark::State& state) {
    SliceViewScene axial(state);
    if (!axial.gl.ready())
        return;
    std::vector<std::unique_ptr<TestSliceView>> others;
    std::vector<kova::QenGeometry2DDataMapper2D*> mappers;
    for (int mode : {2, 1, 0}) {
        others.push_back(std::make_unique<TestSliceView>(Size, Size));
        TestSliceView& other = *others.back();
        other.updateScene(axial.node->node);
        other.selectViewMode(mode);
        other.planeNode()->SetVisibility(true, axial.view->renderer());
        mappers.push_back(other.crossLines);
    }
    {
        auto* stack = dynamic_cast<kova::SlicedGeometry3D*>(
            others.back()->navigation()->GetCreatedWorldGeometry()->GetGeometryForTimeStep(0).GetPointer());
        kova::Vector3D x;
        x[0] = 1, x[1] = 0, x[2] = 0;
        kova::RotationOperation aboutX(kova::OpRotate, stack->GetCenter(), x, 30);
        stack->ExecuteOperation(&aboutX);
    }
    std::vector<kova::GLMapper::RepLine> lines;
    lines.reserve(8);
    kova::GLMapper::g_currentLinePrimActor = &lines;
    for (auto _ : state) {
        lines.clear();
        for (kova::QenGeometry2DDataMapper2D* mapper : mappers)
            mapper->Paint(axial.view->renderer());
        benchmark::DoNotOptimize(lines.data());
    }
    kova::GLMapper::g_currentLinePrimActor = nullptr;
    if (lines.size() != 3)
        state.SkipWithError("expected three cross lines");
    axial.gl.context.bindTarget();
    others.clear();
}
BENCHMARK(BM_CrossLinePaint)->Unit(benchmark::kMicrosecond);

} // namespace
