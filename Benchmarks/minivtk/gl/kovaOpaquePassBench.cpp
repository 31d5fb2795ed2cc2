// One frame of a toolkit view on llvmpipe with 20 nodes whose prop mappers hold a small quad each,
// against a plain vtkRenderer rendering the same 20 actors in a window of the same kind. Both frames
// are finished before the clock stops. The GL renderer is the label.
#include "core-kova/kovaDataTesting.h"
#include "core-kova/kovaQenRenderWindow.h"
#include "core-kova/kovaStandaloneDataStorage.h"
#include "core-kova/kovaVtkMapper.h"
#include "core-kova/vtkQenRenderWindow.h"
#include "glue-opengl/qenGLBenchContext.h"

#include <benchmark/benchmark.h>
#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkPlaneSource.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtk_glew.h>

#include <array>
#include <vector>

namespace {

constexpr int Size = 256;
constexpr int Nodes = 20;

vtkSmartPointer<vtkActor> quad(int i) {
    vtkNew<vtkPlaneSource> plane;
    const double x = 10.0 * (i % 5), y = 10.0 * (i / 5);
    plane->SetOrigin(x, y, 0.5);
    plane->SetPoint1(x + 8, y, 0.5);
    plane->SetPoint2(x, y + 8, 0.5);
    vtkNew<vtkPolyDataMapper> mapper;
    mapper->SetInputConnection(plane->GetOutputPort());
    auto actor = vtkSmartPointer<vtkActor>::New();
    actor->SetMapper(mapper);
    actor->GetProperty()->LightingOff();
    actor->GetProperty()->SetColor(0.1 * (i % 10), 0.5, 1.0);
    return actor;
}

// Shows its quad and does nothing when updated.
class TrivialMapper : public kova::VtkMapper {
public:
    KOVA_CLASS(TrivialMapper, kova::VtkMapper);
    itkNewMacro(Self);
    vtkProp* GetVtkProp(kova::BaseRenderer*) override { return actor; }
    vtkSmartPointer<vtkActor> actor;

protected:
    TrivialMapper() = default;
};

kova::BaseData::Pointer squareData() {
    kova::test::TestData::Pointer data = kova::test::TestData::New();
    data->InitializeTimeGeometry(1);
    const std::array<float, 6> bounds = {0, 50, 0, 50, 0, 1};
    data->GetGeometry(0)->SetBounds(kova::BaseGeometry::BoundsArrayType(bounds.data()));
    data->GetTimeGeometry()->Update();
    return data.GetPointer();
}

// Arg 0: a plain vtkRenderer holding the actors; arg 1: the toolkit view drawing them through its
// prop renderer's passes.
void BM_OpaquePassOverhead(benchmark::State& state) {
    qen::bench::GLBenchContext gl(state, Size, Size);
    if (!gl.ready())
        return;
    state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    const bool toolkit = state.range(0) == 1;
    gl.context.bindTarget();
    vtkSmartPointer<vtkQenRenderWindow> window = vtkSmartPointer<vtkQenRenderWindow>::New();
    window->SetSize(Size, Size);
    kova::QenRenderWindow::Pointer view;
    kova::StandaloneDataStorage::Pointer storage = kova::StandaloneDataStorage::New();
    vtkNew<vtkRenderer> plain;
    if (toolkit) {
        view = kova::QenRenderWindow::New(window);
        for (int i = 0; i < Nodes; ++i) {
            kova::DataNode::Pointer node = kova::DataNode::New();
            node->SetData(squareData());
            TrivialMapper::Pointer mapper = TrivialMapper::New();
            mapper->actor = quad(i);
            node->SetMapper(1, mapper);
            storage->Add(node);
        }
        view->GetRenderer()->SetDataStorage(storage);
    } else {
        window->AddRenderer(plain);
        for (int i = 0; i < Nodes; ++i)
            plain->AddActor(quad(i));
        vtkCamera* camera = plain->GetActiveCamera();
        camera->ParallelProjectionOn();
        camera->SetPosition(25, 25, 900000);
        camera->SetFocalPoint(25, 25, 0);
        camera->SetParallelScale(25);
        camera->SetClippingRange(0.1, 1e6);
        plain->ResetCameraClippingRange();
    }
    auto frame = [&] {
        if (view) {
            view->BeginFrame();
            view->GetRenderer()->PrepareRender();
        }
        window->Render();
        glFinish();
        if (view)
            view->EndFrame();
    };
    frame();
    for (auto _ : state)
        frame();
    window->Finalize();
}
BENCHMARK(BM_OpaquePassOverhead)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
