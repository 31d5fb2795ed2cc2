// kova::RenderingManager: the singleton made by the installed factory, the register of windows with
// one reference and one set of observers each, the states a request and a render move a window
// through, which windows a request of each type reaches, and the initialisation of views from a
// geometry.
#include "core-kova/kovaRenderingManager.h"
#include "core-kova/kovaGenericProperty.h"
#include "core-kova/kovaPropertyList.h"
#include "core-kova/kovaSliceNavigationController.h"
#include "core-kova/kovaStandaloneDataStorage.h"
#include "core-kova/kovaStepper.h"
#include "kovaNavigationTesting.h"
#include "kovaRenderTesting.h"

#include <gtest/gtest.h>
#include <vtkCallbackCommand.h>
#include <vtkCommand.h>

#include <vector>

namespace {

using kova::RenderingManager;
using kova::TestingRenderingManager;

// Counts the request hook.
class CountingRenderingManager : public RenderingManager {
public:
    KOVA_CLASS(CountingRenderingManager, RenderingManager);
    // New creates this class directly without asking ITK's object factories, so the tests are sure
    // to get the counting hook.
    itkFactorylessNewMacro(Self);
    int requests = 0;

protected:
    // Does nothing but count, so a request stays pending until the test sends the render events
    // itself or has the requests executed.
    void GenerateRenderingRequestEvent() override { ++requests; }
};

TEST(RenderingManager, TheSingletonIsATestingManagerWithItsTimeController) {
    RenderingManager* first = RenderingManager::GetInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(RenderingManager::GetInstance(), first);
    // The class name shows that the instance came from the installed factory and is not a plain
    // RenderingManager.
    EXPECT_STREQ(first->GetNameOfClass(), "TestingRenderingManager");
    EXPECT_TRUE(RenderingManager::IsInstantiated());
    EXPECT_NE(first->GetTimeNavigationController(), nullptr);
    for (const char* key : {"coupled-zoom", "coupled-plane-rotation", "MIP-slice-rendering"}) {
        // The cast gives null both for a missing property and for one of another type, so the
        // assertion below covers both before the value is read.
        const auto* flag = dynamic_cast<kova::BoolProperty*>(first->GetPropertyList()->GetProperty(key));
        ASSERT_NE(flag, nullptr) << key;
        EXPECT_FALSE(flag->GetValue()) << key;
    }
}

TEST(RenderingManager, AWindowIsRegisteredOnceAndLeavesWithItsObserversAndReference) {
    vtkNew<vtkGenericOpenGLRenderWindow> window;
    // The baseline for the ownership checks: one more while registered, however often the window
    // is added, and the same again once it is removed.
    const int references = window->GetReferenceCount();
    {
        TestingRenderingManager::Pointer manager = TestingRenderingManager::New();
        // Three calls leave one entry. The repeat must take no second reference and the null must
        // not be stored, hence a size of 1 and a count of `references + 1`.
        manager->AddRenderWindow(window);
        manager->AddRenderWindow(window);
        manager->AddRenderWindow(nullptr);
        EXPECT_EQ(manager->GetAllRegisteredRenderWindows().size(), 1u);
        EXPECT_EQ(window->GetReferenceCount(), references + 1);
        for (unsigned long event :
             {vtkCommand::StartEvent, vtkCommand::AbortCheckEvent, vtkCommand::EndEvent})
            EXPECT_TRUE(window->HasObserver(event)) << event;
        EXPECT_EQ(manager->GetRenderWindowState(window), RenderingManager::RenderingInactive);

        manager->RemoveRenderWindow(window);
        // The second removal finds nothing to remove. If it released a reference again, the count
        // would fall to `references - 1`.
        manager->RemoveRenderWindow(window);
        EXPECT_EQ(window->GetReferenceCount(), references);
        EXPECT_FALSE(window->HasObserver(vtkCommand::StartEvent));
        EXPECT_EQ(manager->GetRenderWindowState(window), -1);

        // A manager that dies with windows registered lets them go too.
        manager->AddRenderWindow(window);
    }
    // The manager's pointer has gone out of scope here without a RemoveRenderWindow for the last
    // registration, so its end must release the reference and the observers.
    EXPECT_EQ(window->GetReferenceCount(), references);
    EXPECT_FALSE(window->HasObserver(vtkCommand::EndEvent));
}

TEST(RenderingManager, RequestsMoveTheStateAndRunTheHookOncePerPendingUpdate) {
    CountingRenderingManager::Pointer manager = CountingRenderingManager::New();
    kova::test::RegisteredRenderer view("view", manager);
    vtkNew<vtkGenericOpenGLRenderWindow> stranger;
    // A request for a window that was never added is dropped: the hook does not run, and the
    // window does not become registered by being asked about.
    manager->RequestUpdate(stranger);
    EXPECT_EQ(manager->requests, 0);
    EXPECT_EQ(manager->GetRenderWindowState(stranger), -1);

    manager->AddRenderWindow(view.window);
    manager->RequestUpdate(view.window);
    // The window is already in the requested state, so this call changes nothing and the hook
    // count stays at 1.
    manager->RequestUpdate(view.window);
    EXPECT_EQ(manager->GetRenderWindowState(view.window), RenderingManager::RenderingRequested);
    EXPECT_TRUE(manager->IsUpdatePending());
    EXPECT_EQ(manager->requests, 1);

    // A render of the window, as VTK reports it.
    view.window->InvokeEvent(vtkCommand::StartEvent);
    EXPECT_EQ(manager->GetRenderWindowState(view.window), RenderingManager::RenderingInProgress);
    // The start of the render already uses up the pending request, before the end event returns
    // the window to inactive.
    EXPECT_FALSE(manager->IsUpdatePending());
    view.window->InvokeEvent(vtkCommand::EndEvent);
    EXPECT_EQ(manager->GetRenderWindowState(view.window), RenderingManager::RenderingInactive);

    // With the window inactive again, this counts as a first request once more and takes the hook
    // count from 1 to 2.
    manager->RequestUpdate(view.window);
    EXPECT_EQ(manager->requests, 2);
    manager->RemoveRenderWindow(view.window);
}

TEST(RenderingManager, RequestTypesSelectWindowsByTheirRenderersSlot) {
    struct Row {
        int type;
        int state2D;
        int state3D;
    };
    // Type 0 reaches both windows, 1 only the 2D one and 2 only the 3D one. The value 5 matches no
    // group and must reach neither.
    const int requested = RenderingManager::RenderingRequested;
    const int inactive = RenderingManager::RenderingInactive;
    const std::vector<Row> rows = {{0, requested, requested},
                                   {1, requested, inactive},
                                   {2, inactive, requested},
                                   {5, inactive, inactive}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        // A new manager and new views for each row, so a state requested by one row cannot carry
        // over into the next.
        TestingRenderingManager::Pointer manager = TestingRenderingManager::New();
        kova::test::RegisteredRenderer view2D("2d", manager);
        kova::test::RegisteredRenderer view3D("3d", manager);
        // Only the slot tells the two views apart: 2 puts this one among the 3D windows, while the
        // other keeps its initial slot and counts as 2D.
        view3D.renderer->SetMapperID(2);
        manager->AddRenderWindow(view2D.window);
        manager->AddRenderWindow(view3D.window);
        manager->RequestUpdateAll(static_cast<RenderingManager::RequestType>(row.type));
        EXPECT_EQ(manager->GetRenderWindowState(view2D.window), row.state2D);
        EXPECT_EQ(manager->GetRenderWindowState(view3D.window), row.state3D);
    }
}

TEST(RenderingManager, AFactoryInstalledLaterMakesNoSecondInstance) {
    RenderingManager* instance = RenderingManager::GetInstance();
    const kova::RenderingManagerFactory* installed = RenderingManager::GetFactory();
    // Stops the test before the global factory is touched, since a null here could not be put back
    // as a working factory.
    ASSERT_NE(installed, nullptr);
    // With no factory set, GetInstance must still return the same object, so the factory is not
    // consulted once an instance exists.
    RenderingManager::SetFactory(nullptr);
    EXPECT_EQ(RenderingManager::GetInstance(), instance);
    // The factory is shared by the whole process, and the singleton test above relies on it, so it
    // is put back.
    RenderingManager::SetFactory(installed);
}

// A view of the manager's own over its window, its slice navigation controller shown through.
struct ManagedView {
    // The view is built first, because its window is what gets added. No destructor undoes the
    // registration, so each test using this struct removes the window itself.
    explicit ManagedView(RenderingManager* manager, const char* name = "view")
        : view(name, manager) {
        manager->AddRenderWindow(view.window);
    }
    // Fetched from the renderer on each call. The controller belongs to the view, so the pointer
    // should not be kept beyond it.
    kova::SliceNavigationController* navigation() const {
        return view.renderer->GetSliceNavigationController();
    }
    kova::test::RegisteredRenderer view;
};

// The depth of a box along z and what slicing it at unit spacing must give. Positions count from 0
// and the middle is the slice count halved and rounded down: 9 gives 4, 10 gives 5, and a single
// slice gives 0.
struct SliceCase {
    float depth;
    unsigned int slices;
    unsigned int middle;
};

TEST(RenderingManager, InitializeViewStartsA2DViewOnTheMiddleSlice) {
    for (const SliceCase& c : {SliceCase{9, 9, 4}, SliceCase{10, 10, 5}, SliceCase{1, 1, 0}}) {
        SCOPED_TRACE(c.slices);
        CountingRenderingManager::Pointer manager = CountingRenderingManager::New();
        ManagedView view(manager);
        // An axial stack of unit spacing, the view turned away from its default first.
        view.navigation()->SetViewDirection(kova::SliceNavigationController::Sagittal);
        const kova::TimeGeometry::Pointer box = kova::test::Box({0, 20, 0, 30, 0, c.depth});
        EXPECT_TRUE(manager->InitializeView(view.view.window, box.GetPointer(), false));
        // Fails if the Sagittal direction set above survives, so initialising a view also resets
        // how it is oriented.
        EXPECT_EQ(view.navigation()->GetViewDirection(), view.navigation()->GetDefaultViewDirection());
        EXPECT_EQ(view.navigation()->GetSlice()->GetSteps(), c.slices);
        EXPECT_EQ(view.navigation()->GetSlice()->GetPos(), c.middle);
        // The stepper and the renderer each report a slice position, and the two must agree after
        // initialisation.
        EXPECT_EQ(view.view.renderer->GetSlice(), c.middle);
        EXPECT_EQ(manager->GetRenderWindowState(view.view.window), RenderingManager::RenderingRequested);
        // Without the flag the time navigation keeps its input.
        EXPECT_EQ(manager->GetTimeNavigationController()->GetInputWorldTimeGeometry(), nullptr);
        manager->RemoveRenderWindow(view.view.window);
    }
}

TEST(RenderingManager, InitializeViewWithoutUsableGeometryKeepsTheInput) {
    // A box without extent along any axis. It is tried next to a null pointer, and both must be
    // refused in the same way.
    const kova::TimeGeometry::Pointer flat = kova::test::Box({0, 0, 0, 0, 0, 0});
    for (const kova::TimeGeometry* geometry :
         std::vector<const kova::TimeGeometry*>{nullptr, flat.GetPointer()}) {
        CountingRenderingManager::Pointer manager = CountingRenderingManager::New();
        ManagedView view(manager);
        const kova::TimeGeometry::Pointer first = kova::test::Box({0, 20, 0, 30, 0, 9});
        // The flag is on here, so the time navigation takes this box as its input too, and the
        // checks below can show that both controllers keep it.
        ASSERT_TRUE(manager->InitializeView(view.view.window, first.GetPointer(), true));
        view.navigation()->SetViewDirection(kova::SliceNavigationController::Frontal);
        // The first initialisation left the window requested. An end event alone returns it to
        // inactive, so the request found at the end must come from the refused call.
        view.view.window->InvokeEvent(vtkCommand::EndEvent);
        ASSERT_EQ(manager->GetRenderWindowState(view.view.window), RenderingManager::RenderingInactive);

        // False means only that the geometry was not taken. The view is still turned back to its
        // default direction, sliced again from the old input and requested for drawing.
        EXPECT_FALSE(manager->InitializeView(view.view.window, geometry, true));
        EXPECT_EQ(view.navigation()->GetInputWorldTimeGeometry(), first.GetPointer());
        EXPECT_EQ(manager->GetTimeNavigationController()->GetInputWorldTimeGeometry(), first.GetPointer());
        EXPECT_EQ(view.navigation()->GetViewDirection(), view.navigation()->GetDefaultViewDirection());
        // Rebuilt from the previous input along the default direction.
        EXPECT_EQ(view.navigation()->GetSlice()->GetSteps(), 9u);
        EXPECT_EQ(manager->GetRenderWindowState(view.view.window), RenderingManager::RenderingRequested);
        manager->RemoveRenderWindow(view.view.window);
    }
}

TEST(RenderingManager, InitializeViewsThickensAFlatGeometryOnACopy) {
    CountingRenderingManager::Pointer manager = CountingRenderingManager::New();
    ManagedView axial(manager, "axial");
    ManagedView volume(manager, "volume");
    // Places this view in the 3D group, which the Windows3D call further down depends on.
    volume.view.renderer->SetMapperID(2);
    int initialized = 0;
    manager->AddObserver(kova::RenderingManagerViewsInitializedEvent(),
                         [&](const itk::EventObject&) { ++initialized; });
    manager->SetConstrainedPaddingZooming(false);
    // No thickness in z, from 5 to 5. The views must receive a box from 5 to 6 instead, with x and
    // y unchanged, which makes exactly one slice.
    const kova::TimeGeometry::Pointer flat = kova::test::Box({0, 20, 0, 30, 5, 5});
    EXPECT_TRUE(manager->InitializeViews(flat.GetPointer(), RenderingManager::AllWindows));
    EXPECT_EQ(initialized, 1);
    // The caller's geometry is untouched.
    EXPECT_TRUE(kova::test::BoundsAre(*flat->GetGeometryForTimeStep(0), {0, 20, 0, 30, 5, 5}));
    const kova::TimeGeometry* sliced = axial.navigation()->GetInputWorldTimeGeometry();
    ASSERT_NE(sliced, nullptr);
    EXPECT_NE(sliced, flat.GetPointer());
    EXPECT_TRUE(kova::test::BoundsAre(*sliced->GetGeometryForTimeStep(0), {0, 20, 0, 30, 5, 6}));
    EXPECT_EQ(axial.navigation()->GetSlice()->GetSteps(), 1u);
    // The same pointer, not just equal bounds: both views and the time navigation share the one
    // thickened copy.
    EXPECT_EQ(volume.navigation()->GetInputWorldTimeGeometry(), sliced);
    // The flag set on the manager before the call has reached the view's own display geometry.
    EXPECT_FALSE(axial.view.renderer->GetDisplayGeometry()->GetConstrainZommingAndPanning());
    EXPECT_EQ(manager->GetTimeNavigationController()->GetInputWorldTimeGeometry(), sliced);
    EXPECT_EQ(manager->GetRenderWindowState(volume.view.window), RenderingManager::RenderingRequested);

    // Only the 3D view is sliced anew for type 2.
    const kova::TimeGeometry::Pointer cube = kova::test::Box({0, 8, 0, 8, 0, 8});
    EXPECT_TRUE(manager->InitializeViews(cube.GetPointer(), RenderingManager::Windows3D));
    // The axial view still holds the thickened copy, while the volume view has moved on to an
    // input made from the cube.
    EXPECT_EQ(axial.navigation()->GetInputWorldTimeGeometry(), sliced);
    EXPECT_NE(volume.navigation()->GetInputWorldTimeGeometry(), sliced);
    // A null geometry returns false. The cast gives the argument the type of a time geometry
    // pointer.
    EXPECT_FALSE(manager->InitializeViews(static_cast<const kova::TimeGeometry*>(nullptr)));
    // The event also follows the call that returned false: one for the flat box, one for the cube
    // and one for the null, which makes 3. Observers cannot take it as a sign of success.
    EXPECT_EQ(initialized, 3);
    manager->RemoveRenderWindow(axial.view.window);
    manager->RemoveRenderWindow(volume.view.window);
}

TEST(RenderingManager, BoundingObjectsLeaveOutNodesExcludedFromTheBox) {
    CountingRenderingManager::Pointer manager = CountingRenderingManager::New();
    ManagedView view(manager);
    // Done before any other initialisation, so an input that is still null proves that a null
    // storage leaves the view alone.
    manager->InitializeViewsByBoundingObjects(nullptr);
    EXPECT_EQ(view.navigation()->GetInputWorldTimeGeometry(), nullptr);
    kova::StandaloneDataStorage::Pointer storage = kova::StandaloneDataStorage::New();
    // The second box is much larger and encloses the first. If it were counted, the result would
    // reach 500 instead of 10 on each axis.
    for (const auto& [bounds, included] : std::vector<std::pair<std::array<float, 6>, bool>>{
             {{0, 10, 0, 10, 0, 10}, true}, {{0, 500, 0, 500, 0, 500}, false}}) {
        kova::DataNode::Pointer node = kova::DataNode::New();
        // The property is written only to exclude a node. The first node never sets it, so a node
        // that says nothing must count as included.
        node->SetData(kova::test::BoxData(bounds));
        if (!included)
            node->SetBoolProperty("includeInBoundingBox", false);
        storage->Add(node);
    }
    manager->InitializeViewsByBoundingObjects(storage);
    const kova::TimeGeometry* input = view.navigation()->GetInputWorldTimeGeometry();
    // Ends the test before the geometry is dereferenced below.
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(kova::test::BoundsAre(*input->GetGeometryForTimeStep(0), {0, 10, 0, 10, 0, 10}));
    manager->RemoveRenderWindow(view.view.window);
}

TEST(RenderingManager, PendingRequestsOfAnUnsizedWindowEndWithoutARender) {
    CountingRenderingManager::Pointer manager = CountingRenderingManager::New();
    ManagedView view(manager);
    int renders = 0;
    vtkNew<vtkCallbackCommand> counter;
    counter->SetClientData(&renders);
    // VTK takes a plain function pointer here, so the lambda captures nothing and reaches the
    // counter through the client data set above.
    counter->SetCallback(
        [](vtkObject*, unsigned long, void* renders, void*) { ++*static_cast<int*>(renders); });
    view.view.window->AddObserver(vtkCommand::StartEvent, counter);
    manager->RequestUpdate(view.view.window);
    // The request must be cleared without a start event being sent. Otherwise a window that cannot
    // be drawn would stay pending for good.
    manager->ExecutePendingRequests();
    EXPECT_EQ(manager->GetRenderWindowState(view.view.window), RenderingManager::RenderingInactive);
    EXPECT_FALSE(manager->IsUpdatePending());
    // The earlier request is used up, so a new one is needed to show that the immediate path drops
    // it in the same way.
    manager->RequestUpdate(view.view.window);
    manager->ForceImmediateUpdate(view.view.window);
    EXPECT_EQ(manager->GetRenderWindowState(view.view.window), RenderingManager::RenderingInactive);
    // Covers both paths at once: neither executing the pending requests nor forcing an update
    // began a render.
    EXPECT_EQ(renders, 0);
    manager->RemoveRenderWindow(view.view.window);
}

TEST(RenderingManager, LevelOfDetailFlagsAreKept) {
    TestingRenderingManager::Pointer manager = TestingRenderingManager::New();
    // The modified time must stay at this value through the next two calls and be greater after
    // the two that switch flags on, since a raised time is how ITK objects report a change.
    const itk::ModifiedTimeType before = manager->GetMTime();
    manager->SetConstrainedPaddingZooming(true);
    manager->LODIncreaseBlockedOff();
    EXPECT_EQ(manager->GetMTime(), before);
    manager->LODIncreaseBlockedOn();
    manager->LODAbortMechanismEnabledOn();
    EXPECT_TRUE(manager->GetLODIncreaseBlocked());
    EXPECT_TRUE(manager->GetLODAbortMechanismEnabled());
    EXPECT_GT(manager->GetMTime(), before);
}

} // namespace
