// kova::SliceNavigationController: what Update builds and sends for each view direction, when it
// rebuilds, the slice stepper's range, the choice of a slice by a point, the empty input's warning and
// the unknown view direction; then the whole road from an image in a data storage to the plane a
// renderer shows while its steppers move.
#include "core-kova/kovaSliceNavigationController.h"
#include "core-kova/kovaImage.h"
#include "core-kova/kovaOperation.h"
#include "core-kova/kovaStandaloneDataStorage.h"
#include "kovaImageTesting.h"
#include "kovaNavigationTesting.h"

#include <gtest/gtest.h>
#include <vtkCommand.h>

#include <string>
#include <vector>

namespace {

using kova::Point3D;
using kova::SlicedGeometry3D;
using kova::SliceNavigationController;
using kova::TimeGeometry;
using kova::test::Box;
using kova::test::NavigationEvents;
using kova::test::OneStep;
using kova::test::P;
using kova::test::Stack;
using kova::test::V;

// Null while the controller has built nothing, and also when the first time step's geometry is not
// a sliced one. Later time steps are not looked at. The raw pointer is borrowed from the
// controller's created geometry, so fetch it again after an Update that rebuilds.
const SlicedGeometry3D* createdStack(const SliceNavigationController& controller) {
    const TimeGeometry* created = controller.GetCreatedWorldGeometry();
    return created ? dynamic_cast<const SlicedGeometry3D*>(created->GetGeometryForTimeStep(0).GetPointer())
                   : nullptr;
}

// googletest constructs the fixture anew for each test, so stepper positions and built geometries
// do not carry over from one test to the next.
class SliceNavigationControllerTest : public ::testing::Test {
protected:
    SliceNavigationController::Pointer controller = SliceNavigationController::New();
    kova::TestingRenderingManager::Pointer manager = kova::TestingRenderingManager::New();

    // Reaches the fixture's own controller only; further controllers made inside a test get their
    // manager there.
    void SetUp() override { controller->SetRenderingManager(manager); }
};

TEST_F(SliceNavigationControllerTest, WithoutInputNothingIsBuiltOrSent) {
    NavigationEvents events(controller);
    // With no input, Update returns quietly: it does not throw, sends nothing and leaves the
    // created geometry null.
    controller->Update();
    EXPECT_TRUE(events.events.empty());
    EXPECT_EQ(controller->GetCreatedWorldGeometry(), nullptr);
    EXPECT_EQ(controller->GetSlice()->GetUnitName(), "mm");
    EXPECT_EQ(controller->GetTime()->GetUnitName(), "ms");

    // SendSlice needs a created geometry; the send event goes out even with none.
    controller->SendSlice();
    // The time event, like the slice event, stays unsent while no geometry exists.
    controller->SendTime();
    EXPECT_TRUE(events.events.empty());
    controller->SendCreatedWorldGeometry();
    // ASSERT rather than EXPECT, because the next line reads the first record and would run past
    // the end of an empty list.
    ASSERT_EQ(events.names(), "GeometrySendEvent");
    EXPECT_EQ(events.events[0].geometry, nullptr);
}

// Update() without arguments picks the three flags from the view direction. The slice count is the
// box's length along the axis cut: 50 along z, 30 along x, 40 along y. The native direction cuts
// this unsliced box along z too, but with the flags of the sagittal and frontal rows.
TEST_F(SliceNavigationControllerTest, EachDirectionSlicesWithItsFlags) {
    struct Row {
        SliceNavigationController::ViewDirection direction;
        bool top, frontSide, rotated;
        unsigned int slices;
    };
    // A box of 30 × 40 × 50 mm at spacing 1.
    const std::vector<Row> rows = {{SliceNavigationController::Axial, false, false, true, 50},
                                   {SliceNavigationController::Sagittal, true, true, false, 30},
                                   {SliceNavigationController::Frontal, true, true, false, 40},
                                   {SliceNavigationController::Native, true, true, false, 50}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.direction);
        // A new controller for each row, so that flags and stepper state from the previous
        // direction cannot make a row pass.
        SliceNavigationController::Pointer fresh = SliceNavigationController::New();
        fresh->SetRenderingManager(manager);
        fresh->SetInputWorldTimeGeometry(Box({0, 30, 0, 40, 0, 50}));
        fresh->SetViewDirection(row.direction);
        fresh->Update();
        EXPECT_EQ(fresh->GetTop(), row.top);
        EXPECT_EQ(fresh->GetFrontSide(), row.frontSide);
        EXPECT_EQ(fresh->GetRotated(), row.rotated);
        ASSERT_NE(createdStack(*fresh), nullptr);
        EXPECT_EQ(createdStack(*fresh)->GetSlices(), row.slices);
        EXPECT_EQ(fresh->GetSlice()->GetSteps(), row.slices);
        // The stack points back to its controller; a stack that is rotated later reports its new
        // slicing through this link.
        EXPECT_EQ(createdStack(*fresh)->GetSliceNavigationController(), fresh.GetPointer());
    }
}

TEST_F(SliceNavigationControllerTest, AnUnchangedUpdateRebuildsNothingButSendsAgain) {
    controller->SetInputWorldTimeGeometry(Box({0, 10, 0, 10, 0, 20}));
    // The recorder is attached after the input is set, so the list holds just what Update sends.
    NavigationEvents events(controller);
    controller->Update();
    // The range change of the slice stepper sends the slice a second time.
    const std::string sends = "GeometrySendEvent GeometrySliceEvent GeometryTimeEvent GeometrySliceEvent";
    EXPECT_EQ(events.names(), sends);
    // Held, so that a rebuilt geometry cannot take its address.
    const TimeGeometry::ConstPointer first = controller->GetCreatedWorldGeometry();
    ASSERT_NE(first, nullptr);
    for (const auto& event : events.events)
        EXPECT_EQ(event.geometry, first);

    // A position other than the start, to tell a kept position from a reset one. The move itself
    // sends events, hence the clearing before the second Update.
    controller->GetSlice()->SetPos(7);
    events.events.clear();
    controller->Update();
    // The same object, not merely an equal one: observers get the geometry they already hold, with
    // the full sequence of events once more and the stepper still at 7.
    EXPECT_EQ(controller->GetCreatedWorldGeometry(), first);
    EXPECT_EQ(events.names(), sends);
    EXPECT_EQ(controller->GetSlice()->GetPos(), 7u);

    // A new input rebuilds and starts at slice 0.
    controller->SetInputWorldTimeGeometry(Box({0, 10, 0, 10, 0, 30}));
    controller->Update();
    // Replacing the input makes the next Update build a new geometry, even though direction and
    // flags are unchanged. The position 7 would still fit into the 30 new slices, so the 0 below
    // comes from the rebuild and not from clamping.
    EXPECT_NE(controller->GetCreatedWorldGeometry(), first);
    EXPECT_EQ(controller->GetSlice()->GetPos(), 0u);
    EXPECT_EQ(controller->GetSlice()->GetSteps(), 30u);
}

// Four steps of 25 ms from 100 ms: the time stepper's range ends at 100 + 4 × 25 = 200, the end of
// the last step, not at its start of 175.
TEST_F(SliceNavigationControllerTest, TimeStepsOfTheInputReachTheTimeStepper) {
    kova::ProportionalTimeGeometry::Pointer input = kova::ProportionalTimeGeometry::New();
    input->Initialize(kova::test::Box({0, 10, 0, 10, 0, 10})->GetGeometryForTimeStep(0), 4);
    input->SetFirstTimePoint(100);
    input->SetStepDuration(25);
    input->UpdateBoundingBox();
    controller->SetInputWorldTimeGeometry(input);
    controller->Update();
    EXPECT_EQ(controller->GetTime()->GetSteps(), 4u);
    EXPECT_TRUE(controller->GetTime()->HasValidRange());
    EXPECT_EQ(controller->GetTime()->GetRangeMin(), 100.0f);
    EXPECT_EQ(controller->GetTime()->GetRangeMax(), 200.0f);
    // The created geometry has to keep the proportional type as well as the values: a plain time
    // geometry would make the cast null and lose first time point and duration.
    const auto* created =
        dynamic_cast<const kova::ProportionalTimeGeometry*>(controller->GetCreatedWorldGeometry());
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->CountTimeSteps(), 4u);
    EXPECT_EQ(created->GetFirstTimePoint(), 100.0f);
    EXPECT_EQ(created->GetStepDuration(), 25.0f);
}

// Stacks given in the native direction keep their slicing; the range runs along the stack's axis.
TEST_F(SliceNavigationControllerTest, TheSliceRangeFollowsTheStacksAxis) {
    // The stack is described by its normal and by whether it runs against it. Where `valid` is
    // false, min and max are not compared.
    struct Row {
        const char* what;
        kova::Vector3D normal;
        bool flipped;
        bool valid;
        float min, max;
    };
    const std::vector<Row> rows = {
        {"forward along z", V(0, 0, 1), false, true, -50, 70},
        // Running downwards from z = -50, the stack covers -170 .. -50.
        {"backward along z", V(0, 0, 1), true, true, -170, -50},
        {"oblique", V(0, 0.6f, 0.8f), false, false, 0, -1},
    };
    // One controller serves all rows; each row sets a new input, so Update slices again and sets
    // the range anew, including back to invalid for the oblique stack.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // 48 slices of 2.5 mm: 120 mm.
        controller->SetInputWorldTimeGeometry(
            OneStep(Stack(P(0, 0, -50), row.normal, 2.5f, 48, row.flipped)));
        controller->SetViewDirection(SliceNavigationController::Native);
        controller->Update();
        const kova::Stepper* slice = controller->GetSlice();
        // Checked before the limits are read. An oblique normal such as (0, 0.6, 0.8) follows no
        // single world axis, so there is no coordinate range to show.
        ASSERT_EQ(slice->HasValidRange(), row.valid);
        if (!row.valid)
            continue;
        // Forward, 48 slices of 2.5 mm run from -50 to -50 + 120 = 70. Backward, the same length
        // runs down to -170, and min stays the smaller number.
        EXPECT_FLOAT_EQ(slice->GetRangeMin(), row.min);
        EXPECT_FLOAT_EQ(slice->GetRangeMax(), row.max);
        // Every plane of the stack lies within the range.
        const SlicedGeometry3D* stack = createdStack(*controller);
        // The first and the last plane are enough, since the others lie between them. The last is
        // 47 × 2.5 = 117.5 mm from the first, one spacing short of the range's far end.
        for (int s : {0, 47}) {
            const float z = stack->GetPlaneGeometry(s)->GetOrigin()[2];
            EXPECT_GE(z, row.min - 1e-3f) << "slice " << s;
            EXPECT_LE(z, row.max + 1e-3f) << "slice " << s;
        }
    }
}

// On an evenly spaced stack the slice follows from the distance to the first plane divided by the
// spacing, rounded to the nearest: 5.9 / 2.5 = 2.36 gives 2. The x and y of the point are the same
// in all rows, so z alone decides.
TEST_F(SliceNavigationControllerTest, SelectSliceByPointPicksTheNearestSlice) {
    controller->SetInputWorldTimeGeometry(OneStep(Stack(P(0, 0, 0), V(0, 0, 1), 2.5f, 48)));
    controller->SetViewDirection(SliceNavigationController::Native);
    controller->Update();
    struct Row {
        float z;
        unsigned int slice;
    };
    // Below the first plane: 0; 7.6 mm above it: 7.6 / 2.5 = 3.04, so 3; 6.3 mm: 2.52, rounded to 3;
    // beyond the last plane: the stepper clamps to 47.
    const std::vector<Row> rows = {{-4, 0}, {7.6f, 3}, {6.3f, 3}, {5.9f, 2}, {1000, 47}};
    NavigationEvents events(controller);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.z);
        // Slice 20 is the answer to no row, so each row needs a real move. This move sends events
        // of its own, which are cleared before the selection.
        controller->GetSlice()->SetPos(20);
        events.events.clear();
        controller->SelectSliceByPoint(P(3, -8, row.z));
        EXPECT_EQ(controller->GetSlice()->GetPos(), row.slice);
        ASSERT_FALSE(events.events.empty());
        // Moving the stepper can send slice events first, so the last record is checked: the
        // update event follows the move and already carries the new slice.
        EXPECT_EQ(events.events.back().name, "GeometryUpdateEvent");
        EXPECT_EQ(events.events.back().pos, row.slice);
    }
}

// Planes at z = 0, 3 and 20 have no common spacing to divide by, so the planes' distances have to
// be compared one by one.
TEST_F(SliceNavigationControllerTest, SelectSliceByPointOnAnExplicitStackTakesTheNearestPlane) {
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    stack->InitializeSlicedGeometry(3);
    // Even spacing is switched off before the planes are set, so that the stack keeps the planes
    // it is given instead of deriving them from the first one.
    stack->SetEvenlySpaced(false);
    for (int s = 0; s < 3; ++s) {
        kova::PlaneGeometry::Pointer plane = kova::PlaneGeometry::New();
        plane->InitializePlane(P(0, 0, std::vector<float>{0, 3, 20}[s]), V(0, 0, 1));
        stack->SetPlaneGeometry(plane, s);
    }
    // Planes set by hand are given their bounds by hand as well; the controller drops an input
    // whose bounding box is empty.
    stack->SetBounds(kova::BaseGeometry::BoundsArrayType(std::array<float, 6>{0, 10, 0, 10, 0, 20}.data()));
    controller->SetInputWorldTimeGeometry(OneStep(stack));
    controller->SetViewDirection(SliceNavigationController::Native);
    controller->Update();
    ASSERT_EQ(controller->GetSlice()->GetSteps(), 3u);
    // Distances from z = 11: 11, 8, 9; from z = 12: 12, 9, 8.
    controller->SelectSliceByPoint(P(0, 0, 11));
    // Between the planes at 3 and 20 the choice changes halfway, at z = 11.5, which the points 11
    // and 12 enclose.
    EXPECT_EQ(controller->GetSlice()->GetPos(), 1u);
    controller->SelectSliceByPoint(P(0, 0, 12));
    EXPECT_EQ(controller->GetSlice()->GetPos(), 2u);
}

// Native keeps the slicing of a stack, but a plain box has none to keep. The result is compared
// with an axial slicing made from the same box.
TEST_F(SliceNavigationControllerTest, NativeOnAnUnslicedInputSlicesAxially) {
    const TimeGeometry::Pointer box = Box({0, 30, 0, 40, 0, 50});
    SliceNavigationController::Pointer axial = SliceNavigationController::New();
    axial->SetRenderingManager(manager);
    axial->SetInputWorldTimeGeometry(box);
    // With the flags of every direction but axial.
    axial->Update(SliceNavigationController::Axial, true, true, false);
    controller->SetInputWorldTimeGeometry(box);
    controller->SetViewDirection(SliceNavigationController::Native);
    controller->Update();
    // Both controllers stay alive to the end of the test, so the two borrowed stacks can be
    // compared directly.
    const SlicedGeometry3D* native = createdStack(*controller);
    const SlicedGeometry3D* reference = createdStack(*axial);
    ASSERT_TRUE(native && reference);
    EXPECT_EQ(native->GetSlices(), reference->GetSlices());
    EXPECT_TRUE(kova::test::Near3(native->GetDirectionVector(), reference->GetDirectionVector()));
    // Plane 3 of 50 is off the middle on purpose: a stack starting at the other end would have the
    // same count but another plane here.
    EXPECT_TRUE(kova::test::Near3(native->GetPlaneGeometry(3)->GetOrigin(),
                                  reference->GetPlaneGeometry(3)->GetOrigin()));
}

TEST_F(SliceNavigationControllerTest, AnEmptyInputIsDroppedWithAWarning) {
    // A good input comes first, so that the null below shows the old input being cleared and not
    // just the empty one being refused.
    controller->SetInputWorldTimeGeometry(Box({0, 10, 0, 10, 0, 10}));
    kova::test::ItkOutputCapture output;
    // A box with no thickness along x, y or z. It is refused as soon as it is set, before Update
    // is called.
    controller->SetInputWorldTimeGeometry(Box({5, 5, 5, 5, 5, 5}));
    EXPECT_EQ(controller->GetInputWorldTimeGeometry(), nullptr);
    EXPECT_EQ(output.count("setting an empty bounding-box"), 1);
    NavigationEvents events(controller);
    // From here the controller acts as if it had never been given an input.
    controller->Update();
    EXPECT_TRUE(events.events.empty());
}

TEST_F(SliceNavigationControllerTest, AnUnknownViewDirectionThrowsAndLeavesNothingBlocked) {
    controller->SetInputWorldTimeGeometry(Box({0, 10, 0, 10, 0, 10}));
    for (int direction : {4, -1}) {
        SCOPED_TRACE(direction);
        // A new input for each direction makes Update build again and so reach the choice of
        // direction. The box's height also differs: 10 + 4 + 2 = 16, then 10 - 1 + 2 = 11.
        controller->SetInputWorldTimeGeometry(Box({0, 10, 0, 10, 0, float(10 + direction + 2)}));
        // The cast puts a number outside the named directions into the enum; the thrown exception
        // is caught and its texts are kept for comparison.
        const kova::test::Thrown thrown = kova::test::ThrownBy(
            [&] { controller->Update(static_cast<SliceNavigationController::ViewDirection>(direction)); });
        EXPECT_EQ(thrown.description, kova::test::ItkError(controller, "unknown ViewDirection"));
        EXPECT_EQ(thrown.location, "unknown");
    }
    controller->SetInputWorldTimeGeometry(Box({0, 10, 0, 10, 0, 30}));
    NavigationEvents events(controller);
    // The arguments replace the unknown direction used in the loop. That events arrive shows that
    // the exceptions did not leave sending switched off.
    controller->Update(SliceNavigationController::Axial, false, false, true);
    EXPECT_EQ(controller->GetSlice()->GetSteps(), 30u);
    EXPECT_FALSE(events.events.empty());
}

TEST_F(SliceNavigationControllerTest, EveryMoveAsksTheManagerToRenderAllViews) {
    kova::test::RegisteredRenderer view("view", manager);
    manager->AddRenderWindow(view.window);
    controller->SetInputWorldTimeGeometry(Box({0, 10, 0, 10, 0, 10}));
    controller->Update();
    // The two events play a render that starts and finishes, which takes the window out of the
    // requested state. Without them a request left by Update would hide whether Next makes one.
    view.window->InvokeEvent(vtkCommand::StartEvent);
    view.window->InvokeEvent(vtkCommand::EndEvent);
    ASSERT_EQ(manager->GetRenderWindowState(view.window), kova::RenderingManager::RenderingInactive);
    controller->GetSlice()->Next();
    EXPECT_EQ(manager->GetRenderWindowState(view.window), kova::RenderingManager::RenderingRequested);
    // The manager belongs to the fixture and outlives the local view, so the window is taken out
    // while it still exists.
    manager->RemoveRenderWindow(view.window);
}

// Steppers and stacks kept by someone else outlive their controller: moving or rotating them must
// not reach it (ASan reports it if it does).
TEST(SliceNavigation, KeptStepperAndStackDoNotReachADeadController) {
    // These smart pointers keep the stepper and the geometry alive beyond the inner block, in
    // which the controller's last reference goes.
    kova::Stepper::Pointer slice;
    TimeGeometry::ConstPointer created;
    {
        SliceNavigationController::Pointer controller = SliceNavigationController::New();
        controller->SetRenderingManager(kova::TestingRenderingManager::New());
        controller->SetInputWorldTimeGeometry(Box({0, 100, 0, 100, 0, 100}));
        controller->Update();
        slice = controller->GetSlice();
        created = controller->GetCreatedWorldGeometry();
    }
    // A move normally makes the controller send its slice; here the stepper has to change its
    // position with nobody listening.
    slice->Next();
    EXPECT_EQ(slice->GetPos(), 1u);
    auto* stack = dynamic_cast<SlicedGeometry3D*>(created->GetGeometryForTimeStep(0).GetPointer());
    ASSERT_NE(stack, nullptr);
    // The controller takes its back link out of the stack when it dies; the rotation below would
    // otherwise report to freed memory.
    EXPECT_EQ(stack->GetSliceNavigationController(), nullptr);
    kova::RotationOperation rotation(kova::OpRotate, P(50, 50, 50), V(1, 0, 0), 30);
    stack->ExecuteOperation(&rotation);
    // Turned by 30 degrees, the 100 mm cube measures 100 × (cos 30° + sin 30°), about 137 mm,
    // across the slices, so more than the former 100 are needed.
    EXPECT_GT(stack->GetSlices(), 100u);
}

// A stack rotated through its operation re-slices and hands its new count, slice and range to the
// controller that made it.
TEST_F(SliceNavigationControllerTest, ARotatedStackReachesItsController) {
    controller->SetInputWorldTimeGeometry(Box({0, 100, 0, 100, 0, 100}));
    controller->Update();
    // The controller hands its geometry out as const, while an operation changes the stack in
    // place.
    SlicedGeometry3D* stack = const_cast<SlicedGeometry3D*>(createdStack(*controller));
    ASSERT_EQ(stack->GetSliceNavigationController(), controller.GetPointer());
    // Valid before the rotation, so the invalid range checked afterwards can only come from it.
    ASSERT_TRUE(controller->GetSlice()->HasValidRange());
    // 45 degrees about x: the stack turns oblique, so its range becomes invalid.
    kova::RotationOperation rotation(kova::OpRotate, P(50, 50, 50), V(1, 0, 0), 45);
    stack->ExecuteOperation(&rotation);
    EXPECT_EQ(controller->GetSlice()->GetSteps(), stack->GetSlices());
    EXPECT_FALSE(controller->GetSlice()->HasValidRange());
    // The slice through the centre of rotation.
    const kova::PlaneGeometry* shown =
        stack->GetPlaneGeometry(static_cast<int>(controller->GetSlice()->GetPos()));
    // The re-sliced planes need not pass exactly through the centre, so one slice spacing of
    // distance is allowed.
    EXPECT_LE(std::abs(shown->SignedDistance(P(50, 50, 50))), stack->GetSpacing()[2]);
}

// The bad inputs a view can hand the controller and its renderer: warnings or exceptions, no crash,
// and the next good input works.
TEST_F(SliceNavigationControllerTest, BadInputLeavesControllerAndRendererUsable) {
    kova::test::RegisteredRenderer view("view", manager);
    // The renderer's own controller is used instead of the fixture's, as the two are already
    // connected: stepper moves reach the renderer.
    SliceNavigationController* navigation = view.renderer->GetSliceNavigationController();
    navigation->SetRenderingManager(manager);
    SlicedGeometry3D::Pointer empty = SlicedGeometry3D::New();
    empty->InitializeSlicedGeometry(0);
    struct Row {
        const char* what;
        TimeGeometry::Pointer input;
        // An int, because two rows need values outside the enum.
        int direction;
        unsigned int slicePos;
        unsigned int timeStep;
    };
    const std::vector<Row> rows = {
        {"empty box", Box({0, 0, 0, 0, 0, 0}), 0, 3, 0},
        {"stack of no slices", OneStep(empty), 3, 3, 0},
        {"one slice", OneStep(Stack(P(0, 0, 0), V(0, 0, 1), 1, 1)), 3, 5, 2},
        {"slice beyond the stack", Box({0, 10, 0, 10, 0, 10}), 1, 99, 0},
        {"time step beyond the steps", Box({0, 10, 0, 10, 0, 10}, 2), 2, 0, 9},
        {"view direction 7", Box({0, 10, 0, 10, 0, 12}), 7, 0, 0},
        {"view direction -3", Box({0, 10, 0, 10, 0, 14}), -3, 0, 0},
    };
    kova::test::ItkOutputCapture output;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one controller and one renderer, so each bad input also meets the state
        // that the previous row left behind.
        navigation->SetInputWorldTimeGeometry(row.input);
        try {
            navigation->Update(static_cast<SliceNavigationController::ViewDirection>(row.direction));
        } catch (const itk::ExceptionObject& error) {
            // An exception is tolerated, not demanded, and only with this text; one of another
            // type would leave the loop and fail the test.
            EXPECT_NE(std::string(error.GetDescription()).find("unknown ViewDirection"), std::string::npos);
        }
        navigation->GetSlice()->SetPos(row.slicePos);
        navigation->GetTime()->SetPos(row.timeStep);
        // The renderer is also asked directly, past the steppers, so its own limits are tested
        // with the same numbers.
        view.renderer->SetSlice(row.slicePos);
        view.renderer->SetTimeStep(row.timeStep);
        // Steps at the edge: asked for slice 99 of 10, the stepper stands at 9, Next leaves it
        // there and Previous goes to 8.
        navigation->GetSlice()->Next();
        navigation->GetSlice()->Previous();
        const unsigned int steps = navigation->GetSlice()->GetSteps();
        // The counts are unsigned: with no slices, steps - 1 would wrap to a huge number and the
        // check would accept anything, so 0 is the limit then.
        EXPECT_LE(navigation->GetSlice()->GetPos(), steps > 0 ? steps - 1 : 0);
        // Rows that give the renderer no sliced geometry have no slice limit to compare with and
        // skip this check.
        if (const kova::SlicedGeometry3D* shown =
                dynamic_cast<const SlicedGeometry3D*>(view.renderer->GetCurrentWorldGeometry())) {
            EXPECT_LE(view.renderer->GetSlice(), shown->GetSlices() > 0 ? shown->GetSlices() - 1 : 0);
        }
        if (const TimeGeometry* world = view.renderer->GetWorldTimeGeometry()) {
            EXPECT_LT(view.renderer->GetTimeStep(), world->CountTimeSteps());
        }
    }
    // Only the empty box counts as empty; the stack of no slices passes without this warning.
    EXPECT_EQ(output.count("setting an empty bounding-box"), 1);

    // Nothing stayed blocked: a good input is sliced and shown.
    navigation->SetInputWorldTimeGeometry(Box({0, 10, 0, 10, 0, 40}));
    navigation->Update(SliceNavigationController::Axial, false, false, true);
    EXPECT_EQ(navigation->GetSlice()->GetSteps(), 40u);
    navigation->GetSlice()->SetPos(12);
    EXPECT_EQ(view.renderer->GetSlice(), 12u);
    ASSERT_NE(view.renderer->GetCurrentWorldPlaneGeometry(), nullptr);
}

// The road a view takes: the bounding geometry of an image node in a data storage, sliced in the
// three standard directions, with the renderer showing the plane of every stepper move. The image
// has 20 × 30 × 40 voxels of 0.5 × 1 × 2 mm from (10, 20, 30): voxel centres lie at x = 10 + 0.5 i,
// y = 20 + j, z = 30 + 2 k.
TEST(SliceNavigation, TheRenderersPlaneFollowsTheSteppersThroughAnImage) {
    kova::Image::Pointer image = kova::Image::New();
    const unsigned int sizes[3] = {20, 30, 40};
    image->Initialize(kova::test::UShortType(), 3, sizes, 1);
    image->SetSpacing(V(0.5f, 1, 2));
    image->SetOrigin(P(10, 20, 30));
    kova::DataNode::Pointer node = kova::DataNode::New();
    node->SetData(image);
    kova::StandaloneDataStorage::Pointer storage = kova::StandaloneDataStorage::New();
    storage->Add(node);
    // The geometry around the storage's visible nodes, here the one image, is what the controllers
    // below slice.
    const TimeGeometry::Pointer bounds = storage->ComputeVisibleBoundingGeometry3D();
    ASSERT_NE(bounds, nullptr);

    kova::TestingRenderingManager::Pointer manager = kova::TestingRenderingManager::New();
    struct Row {
        SliceNavigationController::ViewDirection direction;
        unsigned int axis;
        unsigned int slices;
        // The world coordinate along the axis of the voxel layer slice s shows.
        float (*layer)(unsigned int s);
    };
    const std::vector<Row> rows = {
        // Axial is seen from below and starts at the top layer.
        {SliceNavigationController::Axial, 2, 40, [](unsigned int s) { return 30 + 2 * float(39 - s); }},
        {SliceNavigationController::Sagittal, 0, 20, [](unsigned int s) { return 10 + 0.5f * float(s); }},
        {SliceNavigationController::Frontal, 1, 30, [](unsigned int s) { return 20 + float(s); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.direction);
        // A new view for each direction, gone at the end of the round, so each starts with an
        // untouched controller and renderer.
        kova::test::RegisteredRenderer view("view", manager);
        SliceNavigationController* navigation = view.renderer->GetSliceNavigationController();
        navigation->SetInputWorldTimeGeometry(bounds);
        navigation->SetDefaultViewDirection(row.direction);
        navigation->SetViewDirectionToDefault();
        navigation->Update();
        ASSERT_EQ(navigation->GetSlice()->GetSteps(), row.slices);
        // The same object, not a copy: Update's send event has already reached the renderer by the
        // time it returns.
        EXPECT_EQ(view.renderer->GetWorldTimeGeometry(), navigation->GetCreatedWorldGeometry());

        kova::Stepper* stepper = navigation->GetSlice();
        // The ASSERTs leave only this lambda, not the test, so later steps still run after a
        // failed one.
        const auto expectShown = [&](unsigned int s) {
            SCOPED_TRACE(::testing::Message() << "slice " << s);
            ASSERT_EQ(view.renderer->GetSlice(), s);
            const kova::PlaneGeometry* plane = view.renderer->GetCurrentWorldPlaneGeometry();
            ASSERT_NE(plane, nullptr);
            // The centre of voxel (5, 13, 10): 10 + 2.5, 20 + 13, 30 + 20. The coordinate along
            // the slicing axis is then replaced by the expected layer's, for axial slice 0 by 30 +
            // 2 × 39 = 108.
            Point3D centre = P(12.5f, 33, 50);
            centre[row.axis] = row.layer(s);
            EXPECT_NEAR(plane->SignedDistance(centre), 0, 1e-3);
            // The plane is perpendicular to the axis: a step along the axis leaves it by that step.
            Point3D off = centre;
            // On a plane tilted by an angle a, this step would change the distance by only 0.25 ×
            // cos a. The absolute value is taken because the normal may point either way along the
            // axis.
            off[row.axis] += 0.25f;
            EXPECT_NEAR(std::abs(plane->SignedDistance(off)), 0.25, 1e-4);
        };
        expectShown(0);
        stepper->Next();
        expectShown(1);
        stepper->SetPos(row.slices / 2);
        expectShown(row.slices / 2);
        stepper->Previous();
        expectShown(row.slices / 2 - 1);
        stepper->Last();
        expectShown(row.slices - 1);
        // Next on the last slice stays there: the stepper does not wrap round to 0.
        stepper->Next();
        expectShown(row.slices - 1);
        stepper->First();
        expectShown(0);
    }
}

} // namespace
