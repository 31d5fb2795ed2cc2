// Cost of a view's navigation: an axial Update that rebuilds the stack over a 512 × 512 × 400
// bounding geometry (the controller alone, and sending into its renderer), and one slice stepper
// step until the renderer shows the new plane, stepping through all 400 slices, against placing the
// same plane with a vtkTransform translated along the normal.
#include "core-kova/kovaBaseRenderer.h"
#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaProportionalTimeGeometry.h"
#include "core-kova/kovaRenderingManager.h"
#include "core-kova/kovaSliceNavigationController.h"
#include "core-kova/kovaSlicedGeometry3D.h"

#include <benchmark/benchmark.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkSmartPointer.h>
#include <vtkTransform.h>

namespace {

using namespace kova;

class BenchViewRenderer : public BaseRenderer {
public:
    KOVA_CLASS(BenchViewRenderer, BaseRenderer);
    static Pointer New(vtkRenderWindow* window, RenderingManager* manager) {
        return AdoptNew(new Self(window, manager));
    }
    void Update() override {}

protected:
    BenchViewRenderer(vtkRenderWindow* window, RenderingManager* manager)
        : BaseRenderer("view", window, manager) {}
};

// The bounding geometry of a 512 × 512 × 400 volume of 0.5 × 0.5 × 1 mm.
TimeGeometry::Pointer boundingGeometry() {
    Geometry3D::Pointer geometry = Geometry3D::New();
    const float bounds[6] = {0, 512, 0, 512, 0, 400};
    geometry->SetBounds(BaseGeometry::BoundsArrayType(bounds));
    Vector3D spacing;
    spacing[0] = 0.5f;
    spacing[1] = 0.5f;
    spacing[2] = 1.0f;
    geometry->SetSpacing(spacing);
    ProportionalTimeGeometry::Pointer timeGeometry = ProportionalTimeGeometry::New();
    timeGeometry->Initialize(geometry, 1);
    return timeGeometry.GetPointer();
}

// Two equal inputs set in turn: every Update sees a new input and rebuilds.
void runRebuilds(benchmark::State& state, SliceNavigationController& controller) {
    const TimeGeometry::Pointer inputs[2] = {boundingGeometry(), boundingGeometry()};
    unsigned int turn = 0;
    for (auto _ : state) {
        controller.SetInputWorldTimeGeometry(inputs[turn ^= 1]);
        controller.Update();
    }
    if (controller.GetSlice()->GetSteps() != 400)
        state.SkipWithError("the stack does not have 400 slices");
}

void AxialUpdateRebuild(benchmark::State& state) {
    SliceNavigationController::Pointer controller = SliceNavigationController::New();
    controller->SetRenderingManager(TestingRenderingManager::New());
    runRebuilds(state, *controller);
}
BENCHMARK(AxialUpdateRebuild)->Unit(benchmark::kMicrosecond);

void AxialUpdateRebuildIntoRenderer(benchmark::State& state) {
    vtkNew<vtkGenericOpenGLRenderWindow> window;
    TestingRenderingManager::Pointer manager = TestingRenderingManager::New();
    manager->AddRenderWindow(window);
    BenchViewRenderer::Pointer renderer = BenchViewRenderer::New(window, manager);
    runRebuilds(state, *renderer->GetSliceNavigationController());
    manager->RemoveRenderWindow(window);
}
BENCHMARK(AxialUpdateRebuildIntoRenderer)->Unit(benchmark::kMicrosecond);

// One step of the slice stepper, wrapping round the 400 slices, until the renderer has the plane.
void StepperStepToRendererPlane(benchmark::State& state) {
    vtkNew<vtkGenericOpenGLRenderWindow> window;
    TestingRenderingManager::Pointer manager = TestingRenderingManager::New();
    manager->AddRenderWindow(window);
    BenchViewRenderer::Pointer renderer = BenchViewRenderer::New(window, manager);
    SliceNavigationController* controller = renderer->GetSliceNavigationController();
    controller->SetInputWorldTimeGeometry(boundingGeometry());
    controller->Update();
    Stepper* stepper = controller->GetSlice();
    stepper->AutoRepeatOn();
    const PlaneGeometry* shown = nullptr;
    for (auto _ : state) {
        stepper->Next();
        shown = renderer->GetCurrentWorldPlaneGeometry();
        benchmark::DoNotOptimize(shown);
    }
    if (renderer->GetSlice() != stepper->GetPos())
        state.SkipWithError("the renderer does not follow the stepper");
    manager->RemoveRenderWindow(window);
}
BENCHMARK(StepperStepToRendererPlane);

// The same placements by hand: the first plane's matrix translated along the normal by the slice's
// offset, in a vtkTransform per step.
void VtkTransformPlanePlacement(benchmark::State& state) {
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    stack->InitializePlanes(boundingGeometry()->GetGeometryForTimeStep(0), PlaneGeometry::Axial, false, false,
                            true);
    vtkNew<vtkMatrix4x4> first;
    first->DeepCopy(stack->GetPlaneGeometry(0)->GetVtkMatrix());
    const Vector3D direction = stack->GetDirectionVector();
    const double spacing = stack->GetSpacing()[2];
    const unsigned int slices = stack->GetSlices();
    vtkNew<vtkTransform> transform;
    unsigned int slice = 0;
    for (auto _ : state) {
        slice = slice + 1 < slices ? slice + 1 : 0;
        const double offset = spacing * slice;
        transform->Identity();
        transform->Translate(direction[0] * offset, direction[1] * offset, direction[2] * offset);
        transform->Concatenate(first);
        benchmark::DoNotOptimize(transform->GetMatrix());
    }
}
BENCHMARK(VtkTransformPlanePlacement);

} // namespace
