// kova::BaseRenderer: its name and window with their warnings, the registry by window, the plane
// nodes it makes, the world, current and display geometries, slice and time step with their clamps,
// the update stamps, the data storage rules, the reset of per-renderer records, and a controller that
// outlives its renderer.
#include "core-kova/kovaBaseRenderer.h"
#include "core-kova/kovaBaseLocalStorageHandler.h"
#include "core-kova/kovaCameraController.h"
#include "core-kova/kovaGenericProperty.h"
#include "core-kova/kovaImage.h"
#include "core-kova/kovaResliceMethodProperty.h"
#include "core-kova/kovaStandaloneDataStorage.h"
#include "core-kova/kovaWeakPointerProperty.h"
#include "kovaNavigationTesting.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using kova::BaseRenderer;
using kova::SlicedGeometry3D;
using kova::SliceNavigationController;
using kova::TimeGeometry;
using kova::test::Box;
using kova::test::ModifiedCounter;
using kova::test::OneStep;
using kova::test::P;
using kova::test::RegisteredRenderer;
using kova::test::Stack;
using kova::test::TestRenderer;
using kova::test::V;

// A stack of `slices` axial planes 1 mm apart from z = 0.
TimeGeometry::Pointer axialStack(unsigned int slices, unsigned int steps = 1) {
    // With the origin at z = 0 and a spacing of 1, slice n lies at z = n, so tests can compare a
    // plane's z with its slice number directly.
    return OneStep(Stack(P(0, 0, 0), V(0, 0, 1), 1, slices), steps);
}

// Records which renderers' records it was asked to clear.
class RecordingHandler : public kova::BaseLocalStorageHandler {
public:
    // The call is recorded before the handler acts on the flag. When the flag is set, the handler
    // unregisters itself from inside this call, so a renderer that passes true must cope with its
    // handler list changing while it is clearing.
    void ClearLocalStorage(BaseRenderer* renderer, bool unregisterFromRenderer) override {
        cleared.push_back(renderer);
        if (unregisterFromRenderer)
            renderer->UnregisterLocalStorageHandler(this);
    }
    // The pointers are kept for comparison and hold no reference. Once a renderer has died its
    // entries dangle, and the test of the dying renderer therefore reads just the size.
    std::vector<BaseRenderer*> cleared;
};

TEST(BaseRenderer, NamesAndWindowsWarnWhenMissing) {
    // The capture has to exist before the first renderer, because the warnings are issued during
    // construction.
    kova::test::ItkOutputCapture output;
    vtkNew<vtkGenericOpenGLRenderWindow> window;
    TestRenderer::Pointer named = TestRenderer::New("axial", window);
    EXPECT_EQ(named->GetName(), "axial");
    EXPECT_EQ(named->GetRenderWindow(), window.GetPointer());
    EXPECT_TRUE(output.text().empty());

    // The null stands for the name. The window is supplied by TestRenderer, so the missing name is
    // the one thing to warn about here.
    TestRenderer::Pointer unnamed = TestRenderer::New(nullptr);
    EXPECT_EQ(unnamed->GetName(), "unnamed renderer");
    EXPECT_EQ(output.count("Created unnamed renderer. Bad for serialization. Please choose a name."), 1);
}

TEST(BaseRenderer, ARendererWithoutWindowIsNeverFound) {
    kova::test::ItkOutputCapture output;
    // TestRenderer always brings a window: the base is built here without one.
    class Windowless : public TestRenderer {
    public:
        Windowless()
            : TestRenderer("windowless", nullptr, nullptr) {}
    };
    TestRenderer::Pointer windowless = kova::AdoptNew<TestRenderer>(new Windowless);
    EXPECT_EQ(output.count("Created kovaBaseRenderer without vtkRenderWindow present."), 1);
    EXPECT_EQ(windowless->GetRenderWindow(), nullptr);
    // The renderer is valid and the key is null. The lookup below must still give null, so a null
    // window may not become a key of the registry.
    BaseRenderer::AddInstance(nullptr, windowless);
    EXPECT_EQ(BaseRenderer::GetInstance(nullptr), nullptr);
}

TEST(BaseRenderer, TheRegistryFindsRenderersByWindow) {
    vtkNew<vtkGenericOpenGLRenderWindow> window;
    TestRenderer::Pointer first = TestRenderer::New("first", window);
    TestRenderer::Pointer second = TestRenderer::New("second", window);
    // Both renderers already hold this window, yet the lookup finds neither: construction does not
    // register a renderer, AddInstance does.
    EXPECT_EQ(BaseRenderer::GetInstance(window), nullptr);
    BaseRenderer::AddInstance(window, first);
    // A null renderer must be ignored. If it were stored, it would overwrite the entry of `first`
    // and the next lookup would give null.
    BaseRenderer::AddInstance(window, nullptr);
    EXPECT_EQ(BaseRenderer::GetInstance(window), first.GetPointer());
    // One window maps to one renderer, so the later registration replaces the earlier one.
    BaseRenderer::AddInstance(window, second);
    EXPECT_EQ(BaseRenderer::GetInstance(window), second.GetPointer());
    // A single removal empties the entry; `first`, which was replaced, does not come back.
    BaseRenderer::RemoveInstance(window);
    EXPECT_EQ(BaseRenderer::GetInstance(window), nullptr);
}

TEST(BaseRenderer, ThePlaneNodeCarriesTheRendererAndItsThickSlabSettings) {
    TestRenderer::Pointer renderer = TestRenderer::New("axial");
    kova::DataNode* plane = renderer->GetCurrentWorldPlaneGeometryNode();
    kova::DataNode* display = renderer->GetDisplayGeometryNode();
    kova::PropertyList* planeList = plane->GetPropertyList();
    // The link back to the renderer is weak because the renderer holds these nodes: a strong
    // reference would close a cycle and keep both alive.
    auto* weak = dynamic_cast<kova::WeakPointerProperty*>(planeList->GetProperty("renderer"));
    ASSERT_NE(weak, nullptr);
    EXPECT_EQ(weak->GetWeakPointer(), renderer.GetPointer());
    // This compares addresses: both nodes share one property object instead of holding equal
    // copies.
    EXPECT_EQ(display->GetPropertyList()->GetProperty("renderer"), weak);
    // The renderer link is the display node's whole property list, so the layer and the thick slab
    // settings checked below belong to the plane node alone.
    EXPECT_EQ(display->GetPropertyList()->GetMap().size(), 1u);

    int layer = 0;
    EXPECT_TRUE(plane->GetIntProperty("layer", layer));
    EXPECT_EQ(layer, 1000);
    auto* method = dynamic_cast<kova::ResliceMethodProperty*>(planeList->GetProperty("reslice.thickslices"));
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->GetValueAsId(), 0u);
    int slabs = 0;
    EXPECT_TRUE(plane->GetIntProperty("reslice.thickslices.num", slabs));
    EXPECT_EQ(slabs, 1);

    // The nodes carry the renderer's current plane and display geometry.
    EXPECT_NE(dynamic_cast<kova::PlaneGeometryData*>(plane->GetData())->GetPlaneGeometry(), nullptr);
    EXPECT_EQ(renderer->GetDisplayGeometryData()->GetPlaneGeometry(), renderer->GetDisplayGeometry());
    EXPECT_EQ(renderer->GetWorldGeometryNode(), nullptr);
    EXPECT_EQ(renderer->GetWorldGeometryData(), nullptr);
    EXPECT_EQ(renderer->GetMapperID(), 1);
    // A new renderer counts as having an empty world geometry. The flag turns false once a usable
    // geometry is set, as the next test checks.
    EXPECT_TRUE(renderer->GetEmptyWorldGeometry());
}

TEST(BaseRenderer, AnEmptyWorldGeometryChangesNothing) {
    TestRenderer::Pointer renderer = TestRenderer::New("axial");
    const TimeGeometry::Pointer stack = axialStack(10);
    renderer->SetWorldTimeGeometry(stack);
    const kova::PlaneGeometry* plane = renderer->GetCurrentWorldPlaneGeometry();
    // Minimum and maximum are equal on each axis, so the box has no extent. It must be refused
    // just as the null after it is, leaving both the stack and the plane object in place.
    renderer->SetWorldTimeGeometry(Box({3, 3, 3, 3, 3, 3}));
    renderer->SetWorldTimeGeometry(nullptr);
    EXPECT_EQ(renderer->GetWorldTimeGeometry(), stack.GetPointer());
    EXPECT_EQ(renderer->GetCurrentWorldPlaneGeometry(), plane);
    kova::Geometry3D::Pointer flat = kova::Geometry3D::New();
    // The temporary array lives until the end of the full expression, so the pointer from data()
    // is still valid while the six bounds are read through it.
    flat->SetBounds(kova::BaseGeometry::BoundsArrayType(std::array<float, 6>{2, 2, 2, 2, 2, 2}.data()));
    // A single geometry comes in by a different setter, which has to apply the same rule: the flat
    // box is refused and the first step of the stack stays.
    renderer->SetWorldGeometry3D(flat);
    EXPECT_EQ(renderer->GetWorldGeometry(), stack->GetGeometryForTimeStep(0).GetPointer());
    // Refused geometries must not turn the flag back to true, since the stack is still shown.
    EXPECT_FALSE(renderer->GetEmptyWorldGeometry());
}

// Clamping is checked on both paths, when a geometry arrives and when a slice is asked for. The
// highest slice is slices - 1: with 10 slices, asking for 12 gives 9, and a one-slice stack turns
// 3 and then 2 into 0.
TEST(BaseRenderer, SlicesAreClampedToTheStack) {
    struct Row {
        const char* what;
        unsigned int before; // the slice before the geometry arrives
        unsigned int slices;
        unsigned int asked; // then SetSlice
        unsigned int expected;
    };
    const std::vector<Row> rows = {
        {"a new geometry clamps the slice", 15, 10, 15, 9},
        {"SetSlice beyond the stack", 0, 10, 12, 9},
        {"within the stack", 0, 10, 4, 4},
        {"a one-slice stack", 3, 1, 2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestRenderer::Pointer renderer = TestRenderer::New("axial");
        // No geometry is set yet, so the value is stored unclamped, even 15 for a stack of 10. The
        // clamp can take place only when the world geometry arrives.
        renderer->SetSlice(row.before);
        const TimeGeometry::Pointer world = axialStack(row.slices);
        renderer->SetWorldTimeGeometry(world);
        renderer->SetSlice(row.asked);
        EXPECT_EQ(renderer->GetSlice(), row.expected);
        // The plane shown is the stack's plane of that slice, at z = slice (1 mm apart from 0).
        const auto* stack = dynamic_cast<SlicedGeometry3D*>(world->GetGeometryForTimeStep(0).GetPointer());
        // The plane must be the stack's own object and not an equal copy, hence the comparison of
        // pointers.
        EXPECT_EQ(renderer->GetCurrentWorldPlaneGeometry(), stack->GetPlaneGeometry(int(row.expected)));
        EXPECT_NEAR(renderer->GetCurrentWorldPlaneGeometry()->GetOrigin()[2], float(row.expected), 1e-5);
        EXPECT_EQ(renderer->GetCurrentWorldGeometry(), stack);
    }
}

TEST(BaseRenderer, AStackWithoutSlicesKeepsSliceZeroAndThePlane) {
    TestRenderer::Pointer renderer = TestRenderer::New("axial");
    renderer->SetSlice(5);
    SlicedGeometry3D::Pointer empty = SlicedGeometry3D::New();
    // With zero slices, slices - 1 would wrap round to a huge unsigned number. The clamp needs a
    // case of its own that yields slice 0.
    empty->InitializeSlicedGeometry(0);
    kova::test::ItkOutputCapture output;
    renderer->SetWorldTimeGeometry(OneStep(empty));
    EXPECT_EQ(renderer->GetSlice(), 0u);
    // A standard plane of the stack's box stands in for the missing slices.
    const kova::PlaneGeometry* plane = renderer->GetCurrentWorldPlaneGeometry();
    ASSERT_NE(plane, nullptr);
    // The request is clamped back to 0 and must leave the substitute plane alone; fetching slice 0
    // from the empty stack would lose it.
    renderer->SetSlice(3);
    EXPECT_EQ(renderer->GetSlice(), 0u);
    EXPECT_EQ(renderer->GetCurrentWorldPlaneGeometry(), plane);
    EXPECT_EQ(output.count("m_CurrentWorldPlaneGeometry is NULL"), 0);
}

TEST(BaseRenderer, SliceAndTimeStepOnlyNotifyOnChange) {
    TestRenderer::Pointer renderer = TestRenderer::New("axial");
    {
        // The counter lives in this inner block so that the notices sent by SetWorldTimeGeometry
        // further down are not counted. A fresh counter starts after it.
        ModifiedCounter notices(renderer);
        // Slice and time step start at 0, so both calls ask for what is already set and send
        // nothing.
        renderer->SetSlice(0);
        renderer->SetTimeStep(0);
        EXPECT_EQ(notices.events(), 0);
        // Without a world time geometry the values are only stored.
        renderer->SetSlice(12);
        renderer->SetTimeStep(3);
        EXPECT_EQ(notices.events(), 2);
        EXPECT_EQ(renderer->GetSlice(), 12u);
        EXPECT_EQ(renderer->GetTimeStep(), 3u);
    }
    // The new geometry has 20 slices and one step: the stored slice 12 fits and survives, while
    // the stored time step 3 is clamped to 0.
    renderer->SetWorldTimeGeometry(axialStack(20));
    EXPECT_EQ(renderer->GetTimeStep(), 0u);
    EXPECT_EQ(renderer->GetSlice(), 12u);
    const auto planeStamp = renderer->GetCurrentWorldPlaneGeometryUpdateTime();
    const auto timeStamp = renderer->GetTimeStepUpdateTime();
    ModifiedCounter notices(renderer);
    // Asking for the current slice must leave the stamp alone too, or whoever compares stamps
    // would take the plane for a new one.
    renderer->SetSlice(12);
    EXPECT_EQ(notices.events(), 0);
    EXPECT_EQ(renderer->GetCurrentWorldPlaneGeometryUpdateTime(), planeStamp);
    renderer->SetSlice(13);
    EXPECT_EQ(notices.events(), 1);
    EXPECT_GT(renderer->GetCurrentWorldPlaneGeometryUpdateTime(), planeStamp);
    // One step only: 5 becomes 0, and the stamp marks the change that was asked for.
    renderer->SetTimeStep(5);
    // The request for 5 differs from the current step 0, so it passes the check for a change. The
    // clamp comes afterwards and lands on 0 again, which is why the stamp moves though the value
    // does not.
    EXPECT_EQ(renderer->GetTimeStep(), 0u);
    EXPECT_GT(renderer->GetTimeStepUpdateTime(), timeStamp);
}

TEST(BaseRenderer, TimeStepsOfDataFollowTheRenderersTime) {
    TestRenderer::Pointer renderer = TestRenderer::New("axial");
    // A result of -1 means that no step exists, here for null data and below for an image without
    // content.
    EXPECT_EQ(renderer->GetTimeStep(nullptr), -1);
    kova::Image::Pointer uninitialised = kova::Image::New();
    EXPECT_EQ(renderer->GetTimeStep(uninitialised), -1);

    kova::test::TestData::Pointer data = kova::test::TestData::New();
    kova::ProportionalTimeGeometry::Pointer dataTime = kova::ProportionalTimeGeometry::New();
    // Ten steps of 10 starting at 0 cover the time points from 0 to 100.
    dataTime->Initialize(Box({0, 1, 0, 1, 0, 1})->GetGeometryForTimeStep(0), 10);
    dataTime->SetFirstTimePoint(0);
    dataTime->SetStepDuration(10);
    data->SetTimeGeometry(dataTime);
    ASSERT_TRUE(data->IsInitialized());
    // Without a world time geometry the renderer's time is 0.
    EXPECT_EQ(renderer->GetTimeStep(data), 0);

    kova::ProportionalTimeGeometry::Pointer world = kova::ProportionalTimeGeometry::New();
    world->Initialize(Stack(P(0, 0, 0), V(0, 0, 1), 1, 4), 5);
    world->SetFirstTimePoint(0);
    world->SetStepDuration(25);
    world->UpdateBoundingBox();
    renderer->SetWorldTimeGeometry(world);
    // World step 3 starts at 0 + 3 * 25 = 75. In the data 75 / 10 = 7.5, which is rounded down to
    // step 7.
    renderer->SetTimeStep(3);
    // Time point 75 lies in the data's step 7.
    EXPECT_EQ(renderer->GetTimeStep(data), 7);
    // A data step beyond the int range is no step: 75 / 2.5e-8 is step 3e9.
    dataTime->SetStepDuration(2.5e-8f);
    // The expected change from 7 to -1 relies on the data sharing `dataTime`, since
    // SetTimeGeometry is not called again. A 32-bit int ends at 2147483647, so 3e9 must be caught
    // before it is converted.
    EXPECT_EQ(renderer->GetTimeStep(data), -1);
}

TEST(BaseRenderer, DataStorageRules) {
    TestRenderer::Pointer renderer = TestRenderer::New("axial");
    kova::StandaloneDataStorage::Pointer storage = kova::StandaloneDataStorage::New();
    ModifiedCounter notices(renderer);
    renderer->SetDataStorage(storage);
    renderer->SetDataStorage(storage);
    // Setting the same storage again still notifies: unlike SetSlice, this setter does not check
    // for a change.
    EXPECT_EQ(notices.events(), 2);
    renderer->SetDataStorage(nullptr);
    // Null is ignored without a notice, so a storage once set stays until another one replaces it.
    EXPECT_EQ(notices.events(), 2);
    EXPECT_EQ(renderer->GetDataStorage().GetPointer(), storage.GetPointer());
    // The storage holds no nodes, so there are no bounds to build a world geometry from, and the
    // call reports false.
    EXPECT_FALSE(renderer->SetWorldGeometryToDataStorageBounds());
}

TEST(BaseRenderer, SendUpdateSliceAdvancesBothStamps) {
    TestRenderer::Pointer renderer = TestRenderer::New("axial");
    const auto display = renderer->GetDisplayGeometryUpdateTime();
    const auto plane = renderer->GetCurrentWorldPlaneGeometryUpdateTime();
    renderer->SendUpdateSlice();
    EXPECT_GT(renderer->GetDisplayGeometryUpdateTime(), display);
    EXPECT_GT(renderer->GetCurrentWorldPlaneGeometryUpdateTime(), plane);
    // Strictly greater fixes the order: the display geometry is stamped first and the plane
    // second.
    EXPECT_GT(renderer->GetCurrentWorldPlaneGeometryUpdateTime(), renderer->GetDisplayGeometryUpdateTime());
}

TEST(BaseRenderer, InitRendererResetsEveryRecordEvenForTheSameWindow) {
    vtkNew<vtkGenericOpenGLRenderWindow> window;
    TestRenderer::Pointer renderer = TestRenderer::New("axial", window);
    // Declared after the renderer, the handlers are destroyed before it. This works because a
    // reset empties the renderer's list, leaving its destructor no dead handler to call.
    RecordingHandler first, second;
    renderer->RegisterLocalStorageHandler(&first);
    renderer->RegisterLocalStorageHandler(&second);
    // Duplicates are kept: after the next line has removed `second`, the list holds `first` twice,
    // and one reset therefore clears it twice.
    renderer->RegisterLocalStorageHandler(&first);
    renderer->UnregisterLocalStorageHandler(&second);
    int resets = 0;
    renderer->AddObserver(BaseRenderer::RendererResetEvent(), [&](const itk::EventObject&) { ++resets; });

    // The window is the one already in use, yet the reset must run in full: event, clearing of
    // records and camera controller.
    renderer->InitRenderer(window);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(first.cleared, (std::vector<BaseRenderer*>{renderer, renderer}));
    EXPECT_TRUE(second.cleared.empty());
    EXPECT_EQ(renderer->GetCameraController()->GetRenderer(), renderer.GetPointer());
    // The list was emptied: a second reset reaches no handler.
    renderer->InitRenderer(window);
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(first.cleared.size(), 2u);

    // A new window is taken with a reference, the old one let go.
    vtkNew<vtkGenericOpenGLRenderWindow> other;
    // The count is read just before the switch and compared relatively, because other objects may
    // hold the window as well. Exactly one reference has to go.
    const int windowReferences = window->GetReferenceCount();
    renderer->InitRenderer(other);
    EXPECT_EQ(renderer->GetRenderWindow(), other.GetPointer());
    EXPECT_EQ(window->GetReferenceCount(), windowReferences - 1);
}

TEST(BaseRenderer, DyingRendererClearsItsRecordsAndLeavesItsControllers) {
    // The handler is declared outside the inner block because the renderer's destructor calls it
    // and it must still exist then.
    RecordingHandler handler;
    // These pointers keep both controllers alive beyond the renderer, so that their links back to
    // it can be checked afterwards.
    SliceNavigationController::Pointer navigation;
    kova::CameraController::Pointer camera;
    {
        TestRenderer::Pointer renderer = TestRenderer::New("axial");
        renderer->RegisterLocalStorageHandler(&handler);
        navigation = renderer->GetSliceNavigationController();
        camera = renderer->GetCameraController();
        // This reset makes the first of the two clear calls and empties the list. The handler must
        // register again to receive the second one from the destructor.
        renderer->InitRenderer(renderer->GetRenderWindow());
        renderer->RegisterLocalStorageHandler(&handler);
    }
    EXPECT_EQ(handler.cleared.size(), 2u);
    EXPECT_EQ(camera->GetRenderer(), nullptr);
    EXPECT_EQ(navigation->GetRenderer(), nullptr);
    // Driving the kept controller reaches no dead renderer (ASan would report it).
    navigation->SetRenderingManager(kova::TestingRenderingManager::New());
    navigation->SetInputWorldTimeGeometry(Box({0, 10, 0, 10, 0, 10}));
    navigation->Update();
    navigation->GetSlice()->Next();
    navigation->SendCreatedWorldGeometryUpdate();
    // The stepper works on its own: Next moved it from 0 to 1 with no renderer listening.
    EXPECT_EQ(navigation->GetSlice()->GetPos(), 1u);
}

TEST(BaseRenderer, TheControllersEventsDriveTheRenderer) {
    RegisteredRenderer view;
    SliceNavigationController* navigation = view.renderer->GetSliceNavigationController();
    EXPECT_EQ(navigation->GetRenderer(), view.renderer.GetPointer());
    navigation->SetRenderingManager(kova::TestingRenderingManager::New());
    // Three time steps make 2 the last valid one, so the position set below reaches the renderer
    // without being clamped.
    navigation->SetInputWorldTimeGeometry(Box({0, 10, 0, 10, 0, 10}, 3));
    navigation->Update();
    EXPECT_EQ(view.renderer->GetWorldTimeGeometry(), navigation->GetCreatedWorldGeometry());
    navigation->GetSlice()->SetPos(6);
    navigation->GetTime()->SetPos(2);
    EXPECT_EQ(view.renderer->GetSlice(), 6u);
    EXPECT_EQ(view.renderer->GetTimeStep(), 2u);
    // The update event shows the current slice of the current stack again.
    const auto stamp = view.renderer->GetCurrentWorldPlaneGeometryUpdateTime();
    const auto* stack = dynamic_cast<const SlicedGeometry3D*>(view.renderer->GetCurrentWorldGeometry());
    ASSERT_NE(stack, nullptr);
    // The plane is cleared first, so that finding slice 6 again proves the event restored it and
    // that it was not simply left over.
    view.renderer->SetCurrentWorldPlaneGeometry(nullptr);
    navigation->SendCreatedWorldGeometryUpdate();
    EXPECT_EQ(view.renderer->GetCurrentWorldPlaneGeometry(), stack->GetPlaneGeometry(6));
    EXPECT_GT(view.renderer->GetCurrentWorldPlaneGeometryUpdateTime(), stamp);
    // The world box of the stack, in x min, x max, y min, y max, z min, z max.
    const double* bounds = view.renderer->GetBounds();
    // The input runs from 0 to 10 in z, and the stack's box is the same length moved down by half
    // a unit: 0 - 0.5 and 10 - 0.5.
    EXPECT_NEAR(bounds[4], -0.5, 1e-5);
    EXPECT_NEAR(bounds[5], 9.5, 1e-5);
}

TEST(BaseRenderer, BoundsFollowAStackThatMoved) {
    TestRenderer::Pointer renderer = TestRenderer::New("axial");
    const TimeGeometry::Pointer world = axialStack(10);
    renderer->SetWorldTimeGeometry(world);
    // The value is copied because GetBounds returns a pointer, and what it points to may change
    // with the next call.
    const double before = renderer->GetBounds()[4];
    // The geometry is moved in place, behind the renderer's back. The change of slice on the next
    // line is what must make the bounds follow.
    world->GetGeometryForTimeStep(0)->SetOrigin(P(0, 0, 100));
    renderer->SetSlice(4);
    EXPECT_NEAR(renderer->GetBounds()[4], before + 100, 1e-4);
}

TEST(BaseRenderer, SizesReachTheDisplayGeometry) {
    TestRenderer::Pointer renderer = TestRenderer::New("axial");
    renderer->SetWorldTimeGeometry(Box({0, 100, 0, 50, 0, 10}));
    renderer->InitSize(200, 100);
    EXPECT_EQ(renderer->GetSize()[0], 200);
    EXPECT_EQ(renderer->GetSize()[1], 100);
    EXPECT_EQ(renderer->GetDisplayGeometry()->GetDisplayWidth(), 200u);
    renderer->Resize(400, 300);
    EXPECT_EQ(renderer->GetDisplayGeometry()->GetDisplayHeight(), 300u);
    // The display point at the centre maps onto the current plane.
    const kova::Point3D centre = renderer->Map2DRendererPositionTo3DWorldPosition(kova::test::P2(200, 150));
    EXPECT_NEAR(renderer->GetCurrentWorldPlaneGeometry()->SignedDistance(centre), 0, 1e-4);
}

} // namespace
