// The prop renderer's own work without drawing: ordering 200 nodes into the mapper queue with their
// updates, and initialising a 2D view from a 512 × 512 × 400 bounding geometry.
#include "core-kova/kovaDataTesting.h"
#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaProportionalTimeGeometry.h"
#include "core-kova/kovaRenderingManager.h"
#include "core-kova/kovaSliceNavigationController.h"
#include "core-kova/kovaStandaloneDataStorage.h"
#include "core-kova/kovaStepper.h"
#include "core-kova/kovaVtkMapper.h"
#include "core-kova/kovaVtkPropRenderer.h"

#include <benchmark/benchmark.h>
#include <vtkActor.h>
#include <vtkGenericOpenGLRenderWindow.h>

#include <array>

namespace {

// A mapper with a prop that does nothing when updated.
class TrivialMapper : public kova::VtkMapper {
public:
    KOVA_CLASS(TrivialMapper, kova::VtkMapper);
    itkNewMacro(Self);
    // The same actor goes to every renderer, since the argument is ignored; the mapper owns it, so
    // the returned pointer is valid only while the mapper lives.
    vtkProp* GetVtkProp(kova::BaseRenderer*) override { return m_Actor; }

protected:
    TrivialMapper() = default;

private:
    vtkNew<vtkActor> m_Actor;
};

// A one-step data object whose bounds are a cube from the origin with edge size: 10 gives {0, 10,
// 0, 10, 0, 10}, a minimum and maximum per axis. The time geometry is updated last, after its step
// has received those bounds.
kova::BaseData::Pointer boxData(float size) {
    kova::test::TestData::Pointer data = kova::test::TestData::New();
    data->InitializeTimeGeometry(1);
    const std::array<float, 6> bounds = {0, size, 0, size, 0, size};
    data->GetGeometry(0)->SetBounds(kova::BaseGeometry::BoundsArrayType(bounds.data()));
    data->GetTimeGeometry()->Update();
    return data.GetPointer();
}

void BM_PrepareMapperQueue(benchmark::State& state) {
    vtkNew<vtkGenericOpenGLRenderWindow> window;
    kova::VtkPropRenderer::Pointer renderer = kova::VtkPropRenderer::New("view", window);
    kova::StandaloneDataStorage::Pointer storage = kova::StandaloneDataStorage::New();
    // Edges run from 10 to 209, and i % 3 spreads the nodes over layers 0, 1 and 2 as 67, 67 and
    // 66, so the ordering meets many equal layers. Each node has its own mapper and thus its own
    // prop.
    for (int i = 0; i < 200; ++i) {
        kova::DataNode::Pointer node = kova::DataNode::New();
        node->SetData(boxData(10.0f + float(i)));
        node->SetMapper(1, TrivialMapper::New());
        node->SetIntProperty("layer", i % 3);
        storage->Add(node);
    }
    renderer->SetDataStorage(storage);
    renderer->InitSize(64, 64);
    for (auto _ : state)
        renderer->PrepareMapperQueue();
    // Checked after the last pass, so it also catches entries piling up from one call to the next.
    if (renderer->GetMappersMap().size() != 200)
        state.SkipWithError("not every node was queued");
}
BENCHMARK(BM_PrepareMapperQueue)->Unit(benchmark::kMicrosecond);

void BM_InitializeView(benchmark::State& state) {
    vtkNew<vtkGenericOpenGLRenderWindow> window;
    kova::RenderingManager::Pointer manager = kova::TestingRenderingManager::New().GetPointer();
    kova::VtkPropRenderer::Pointer renderer = kova::VtkPropRenderer::New("view", window, manager);
    // InitializeView below is handed the window and not the renderer, so the pair is registered
    // before the loop.
    kova::BaseRenderer::AddInstance(window, renderer);
    manager->AddRenderWindow(window);
    renderer->InitSize(512, 512);
    // A CT volume's image geometry: 512 × 512 × 400 voxels of 0.7 × 0.7 × 1 mm.
    kova::Geometry3D::Pointer geometry = kova::Geometry3D::New();
    // Bounds count voxels and the spacing scales them to millimetres: 512 × 0.7 = 358.4 mm across,
    // 400 × 1 = 400 mm deep.
    const std::array<float, 6> bounds = {0, 512, 0, 512, 0, 400};
    geometry->SetBounds(kova::BaseGeometry::BoundsArrayType(bounds.data()));
    kova::Vector3D spacing;
    spacing[0] = 0.7f, spacing[1] = 0.7f, spacing[2] = 1.0f;
    geometry->SetSpacing(spacing);
    geometry->SetImageGeometry(true);
    // The view hands a newly computed geometry each time: alternate two, so that every call slices.
    std::array<kova::ProportionalTimeGeometry::Pointer, 2> geometries;
    // Both are built from one geometry, so the two turns differ in the object passed and not in
    // the work asked for.
    for (auto& timeGeometry : geometries) {
        timeGeometry = kova::ProportionalTimeGeometry::New();
        timeGeometry->Initialize(geometry, 1);
    }
    size_t next = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(manager->InitializeView(window, geometries[next++ % 2].GetPointer(), false));
    // One plane per voxel layer along z. SkipWithError does not return, so the clean-up below
    // still runs.
    if (renderer->GetSliceNavigationController()->GetSlice()->GetSteps() != 400)
        state.SkipWithError("the view was not sliced into 400 planes");
    // Undone in reverse order of registration, while the local window still exists.
    manager->RemoveRenderWindow(window);
    kova::BaseRenderer::RemoveInstance(window);
}
BENCHMARK(BM_InitializeView)->Unit(benchmark::kMicrosecond);

} // namespace
