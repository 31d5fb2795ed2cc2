// kova::SlicedGeometry3D: the new stack, evenly spaced and flipped stacks (checked against the stack's
// own index-to-world mapping), stacks through a volume (checked against its voxel centres), the
// spacing hook and its refusal, the direction vector, explicit stacks, image-geometry switching,
// cloning, the stack's operations, and the refusal of bad volume records.
#include "core-kova/kovaSlicedGeometry3D.h"

#include "core-kova/kovaOperation.h"
#include "kovaGeometryTesting.h"

#include <gtest/gtest.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using kova::BaseGeometry;
using kova::Geometry3D;
using kova::Matrix3D;
using kova::PlaneGeometry;
using kova::Point3D;
using kova::SlicedGeometry3D;
using kova::Vector3D;
using kova::test::BoundsAre;
using kova::test::Column;
using kova::test::ModifiedCounter;
using kova::test::Near3;
using kova::test::P;
using kova::test::ThrownBy;
using kova::test::V;

// The null spacing stands for 1 on each axis, so this is a plane of one pixel at the origin with
// its normal along +z. The expected positions below can therefore be read straight from the slice
// spacing.
PlaneGeometry::Pointer unitAxialPlane() {
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->InitializeStandardPlane(1, 1, nullptr, PlaneGeometry::Axial);
    return plane;
}

// A cube volume of 10 voxels of 1 mm a side at the origin, as a plain geometry.
Geometry3D::Pointer cubeVolume() {
    Geometry3D::Pointer cube = Geometry3D::New();
    const float bounds[6] = {0, 10, 0, 10, 0, 10};
    // The bounds run from corner to corner on a unit transform, so index and world coordinates
    // agree and the centre of the cube is (5, 5, 5).
    cube->SetBounds(BaseGeometry::BoundsArrayType(bounds));
    return cube;
}

// Every slice's plane must sit where the stack's own transform puts (0, 0, slice).
void expectPlanesFollowTheStack(const SlicedGeometry3D& stack) {
    // Samples large stacks instead of walking them: 512 slices give a step of 73, which visits 0,
    // 73 and so on up to 511. Below 7 slices the division gives 0, and without the lower limit of
    // 1 the loop would never end.
    for (unsigned int s = 0; s < stack.GetSlices(); s += std::max(1u, stack.GetSlices() / 7)) {
        SCOPED_TRACE(s);
        const PlaneGeometry* plane = stack.GetPlaneGeometry(static_cast<int>(s));
        // A failed ASSERT leaves just this function, which therefore has to return void; the
        // calling test goes on.
        ASSERT_TRUE(plane);
        Point3D expected;
        // The expected point comes from the stack's matrix and the actual one from the plane, so
        // the check fails when a change updates one of them and not the other.
        stack.IndexToWorld(P(0, 0, float(s)), expected);
        EXPECT_TRUE(Near3(plane->GetOrigin(), expected, 1e-3));
    }
}

// Does some slice of the stack pass through the point?
bool aSlicePassesThrough(const SlicedGeometry3D& stack, const Point3D& point) {
    // The planes are used without a null check, so call this for evenly spaced stacks and not for
    // explicit ones with empty slots. The distance is signed, hence the absolute value before
    // comparing with the tolerance.
    for (unsigned int s = 0; s < stack.GetSlices(); ++s)
        if (std::abs(stack.GetPlaneGeometry(static_cast<int>(s))->SignedDistance(point)) < 1e-3)
            return true;
    return false;
}

TEST(SlicedGeometry3D, NewStackIsEmpty) {
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    EXPECT_EQ(stack->GetSlices(), 0u);
    EXPECT_TRUE(stack->GetEvenlySpaced());
    // The zero vector marks a direction that has not been set. The tolerance of 0 asks for exact
    // values here.
    EXPECT_TRUE(Near3(stack->GetDirectionVector(), V(0, 0, 0), 0));
    EXPECT_TRUE(Near3(stack->GetSpacing(), V(1, 1, 1), 0));
    // An empty stack answers with null even for slice 0, since there is no first plane to build
    // from.
    EXPECT_EQ(stack->GetPlaneGeometry(0), nullptr);
    EXPECT_FALSE(stack->IsValidSlice(0));
    EXPECT_EQ(stack->GetSliceNavigationController(), nullptr);
}

TEST(SlicedGeometry3D, EvenlySpacedStackMakesPlanesOnDemand) {
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    PlaneGeometry::Pointer plane = unitAxialPlane();
    // The explicit spacing of 2 replaces the plane's own thickness of 1.
    stack->InitializeEvenlySpaced(plane, 2.0f, 10, false);
    EXPECT_EQ(stack->GetSlices(), 10u);
    // Bounds are counted in pixels and slices, so the depth is 10 and not the 20 mm the stack
    // covers. The distance between slices sits in the third column of the matrix, checked below.
    EXPECT_TRUE(BoundsAre(*stack, {0, 1, 0, 1, 0, 10}));
    EXPECT_TRUE(Near3(stack->GetDirectionVector(), V(0, 0, 1), 0));
    EXPECT_TRUE(Near3(Column(*stack, 2), V(0, 0, 2), 1e-6));

    PlaneGeometry* third = stack->GetPlaneGeometry(3);
    ASSERT_TRUE(third);
    // Slice 3 lies 3 * 2 = 6 mm along the normal.
    EXPECT_TRUE(Near3(third->GetOrigin(), P(0, 0, 6), 1e-6));
    EXPECT_TRUE(BoundsAre(*third, {0, 1, 0, 1, 0, 1}));
    // A plane made on demand is kept: asking again returns the same object, so changes made to it
    // stay visible through the stack.
    EXPECT_EQ(stack->GetPlaneGeometry(3), third);
    // Valid slices run from 0 to 9. One past the end and a negative number both give null instead
    // of an exception.
    EXPECT_EQ(stack->GetPlaneGeometry(10), nullptr);
    EXPECT_EQ(stack->GetPlaneGeometry(-1), nullptr);
    // The first plane is a rebuilt copy; the plane passed in got the stack's reference geometry.
    EXPECT_NE(stack->GetPlaneGeometry(0), plane.GetPointer());
    EXPECT_TRUE(Near3(stack->GetPlaneGeometry(0)->GetOrigin(), P(0, 0, 0), 0));
    expectPlanesFollowTheStack(*stack);
}

TEST(SlicedGeometry3D, FlippedStackRunsAgainstThePlaneNormal) {
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    stack->InitializeEvenlySpaced(unitAxialPlane(), 2.0f, 10, true);
    // The flip turns the step around, not the start: slice 0 stays at the origin and slice 3 goes
    // to 3 * -2 = -6.
    EXPECT_TRUE(Near3(stack->GetPlaneGeometry(3)->GetOrigin(), P(0, 0, -6), 1e-6));
    EXPECT_TRUE(Near3(Column(*stack, 2), V(0, 0, -2), 1e-6));
    EXPECT_TRUE(Near3(stack->GetDirectionVector(), V(0, 0, -1), 0));
    // The planes keep their own orientation.
    EXPECT_TRUE(Near3(stack->GetPlaneGeometry(3)->GetNormal(), V(0, 0, 2), 1e-6));
    // The VTK matrix is back in step after the flip.
    EXPECT_EQ(stack->GetVtkMatrix()->GetElement(2, 2), -2.0);
    expectPlanesFollowTheStack(*stack);
}

TEST(SlicedGeometry3D, SpacingDefaultsToThePlaneThickness) {
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    // Three different spacings, so a mix-up of the axes would show. The third one is the thickness
    // that the call without a spacing takes over.
    plane->InitializeStandardPlane(4, 6, V(0.5f, 0.25f, 3.0f));
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    stack->InitializeEvenlySpaced(plane, 5);
    EXPECT_TRUE(Near3(stack->GetSpacing(), V(0.5f, 0.25f, 3.0f), 1e-6));
    // Slice 4 lies at 4 * 3 = 12 mm.
    EXPECT_TRUE(Near3(stack->GetPlaneGeometry(4)->GetOrigin(), P(0, 0, 12), 1e-5));
    // The bounds stay in pixels, 4 by 6, although the plane measures 2 by 1.5 mm with its spacing
    // of 0.5 and 0.25.
    EXPECT_TRUE(BoundsAre(*stack->GetPlaneGeometry(4), {0, 4, 0, 6, 0, 1}));
}

// The 512 × 512 × 100 image of 0.5 × 0.5 × 2 mm: every standard stack steps through voxel centres.
TEST(SlicedGeometry3D, StacksThroughAVolumeStepThroughVoxelCentres) {
    // The image has different spacings in-plane and across, so the slice count and the step of
    // each row show which image axis the stack runs along.
    Geometry3D::Pointer image = kova::test::ImageGeometry512();
    struct Row {
        PlaneGeometry::PlaneOrientation orientation;
        unsigned int slices;
        float spacing;
        Vector3D direction;
        unsigned int axis;
    };
    // Frontal with top and frontside runs reversed against its plane normal (which points to −y).
    const std::vector<Row> rows = {{PlaneGeometry::Axial, 100, 2, V(0, 0, 1), 2},
                                   {PlaneGeometry::Sagittal, 512, 0.5, V(1, 0, 0), 0},
                                   {PlaneGeometry::Frontal, 512, 0.5, V(0, 1, 0), 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.orientation);
        SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
        // The middle flag is set for all rows alike, so the expected directions hold for this
        // combination; the next test shows what the first flag changes.
        stack->InitializePlanes(image, row.orientation, true, true, false);
        EXPECT_EQ(stack->GetSlices(), row.slices);
        EXPECT_NEAR(stack->GetSpacing()[2], row.spacing, 1e-6);
        EXPECT_TRUE(Near3(stack->GetDirectionVector(), row.direction, 1e-6));
        // The stack and its planes refer to the image geometry itself, not to a copy, so the
        // pointers are compared.
        EXPECT_EQ(stack->GetReferenceGeometry(), image.GetPointer());
        // First, middle and last slice: an error in the spacing grows with the slice number and
        // shows at the far end even where slice 0 is right.
        for (unsigned int k : {0u, row.slices / 2, row.slices - 1}) {
            SCOPED_TRACE(k);
            const PlaneGeometry* plane = stack->GetPlaneGeometry(static_cast<int>(k));
            ASSERT_TRUE(plane);
            EXPECT_EQ(plane->GetReferenceGeometry(), image.GetPointer());
            // Any voxel of the slice would do. The coordinate along the stack's axis is replaced
            // by the slice number: for the sagittal slice 256 the voxel becomes (256, 301, 42),
            // and its centre must lie on the plane.
            Point3D voxel = P(17, 301, 42);
            voxel[row.axis] = float(k);
            Point3D centre;
            image->IndexToWorld(voxel, centre);
            EXPECT_NEAR(plane->SignedDistance(centre), 0, 1e-3);
        }
        expectPlanesFollowTheStack(*stack);
    }
    // Slice 0 of the axial stack lies half a voxel out in-plane, through the first slice's centre.
    SlicedGeometry3D::Pointer axial = SlicedGeometry3D::New();
    axial->InitializePlanes(image, PlaneGeometry::Axial);
    EXPECT_TRUE(Near3(axial->GetPlaneGeometry(0)->GetOrigin(), P(-0.25, -0.25, 0), 1e-5));
    // The in-plane offset of half of 0.5 mm stays the same through the stack, while z grows to 99
    // * 2 = 198.
    EXPECT_TRUE(Near3(axial->GetPlaneGeometry(99)->GetOrigin(), P(-0.25, -0.25, 198), 1e-3));
    EXPECT_TRUE(axial->GetImageGeometry() == axial->GetPlaneGeometry(0)->GetImageGeometry());
}

TEST(SlicedGeometry3D, AxialFromTheBottomRunsUpwardsFromTheLastSlice) {
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    // With the first flag off, slice 0 sits at z = 198 and each further slice lies 2 mm lower, so
    // slice 99 ends at 0.
    stack->InitializePlanes(kova::test::ImageGeometry512(), PlaneGeometry::Axial, false, true, false);
    EXPECT_EQ(stack->GetSlices(), 100u);
    EXPECT_TRUE(Near3(stack->GetDirectionVector(), V(0, 0, -1), 1e-6));
    EXPECT_NEAR(stack->GetPlaneGeometry(0)->GetOrigin()[2], 198, 1e-3);
    EXPECT_NEAR(stack->GetPlaneGeometry(99)->GetOrigin()[2], 0, 1e-3);
}

TEST(SlicedGeometry3D, UnknownOrientationIsRefusedBeforeAnythingChanges) {
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    // Gives the stack a known state without a reference geometry, so a refusal that came halfway
    // through would show in either check below.
    stack->InitializeEvenlySpaced(unitAxialPlane(), 1.0f, 3);
    EXPECT_EQ(ThrownBy([&] {
                  stack->InitializePlanes(kova::test::ImageGeometry512(),
                                          static_cast<PlaneGeometry::PlaneOrientation>(3));
              }).className,
              "ExceptionObject");
    EXPECT_EQ(stack->GetSlices(), 3u);
    EXPECT_EQ(stack->GetReferenceGeometry(), nullptr);
}

TEST(SlicedGeometry3D, NonPositiveSpacingIsRefusedAndThePlanesStay) {
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    stack->InitializeEvenlySpaced(unitAxialPlane(), 2.0f, 10);
    // Both planes are requested before the refused call, so that slice 5 exists already and its
    // pointer can be compared afterwards.
    PlaneGeometry* first = stack->GetPlaneGeometry(0);
    PlaneGeometry* fifth = stack->GetPlaneGeometry(5);
    const kova::test::Thrown thrown = ThrownBy([&] { stack->SetSpacing(V(1, 0, 1)); });
    EXPECT_EQ(thrown.className, "ClassName");
    EXPECT_EQ(
        thrown.description,
        "You try to set a spacing with at least one element equal or smaller to \"0\". This might lead to a "
        "crash during rendering. Please double check your data!");
    // The same objects have to be there: the spacing is judged before any plane is dropped or
    // rebuilt.
    EXPECT_EQ(stack->GetPlaneGeometry(0), first);
    EXPECT_EQ(stack->GetPlaneGeometry(5), fifth);
    EXPECT_TRUE(Near3(stack->GetSpacing(), V(1, 1, 2), 1e-6));
}

TEST(SlicedGeometry3D, SpacingChangeRebuildsTheFirstPlaneAndDropsTheOthers) {
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->InitializeStandardPlane(8, 6, V(1, 1, 1));
    // An origin away from zero, so that a rebuilt first plane which lost its position would be
    // noticed.
    plane->SetOrigin(P(3, 4, 5));
    stack->InitializeEvenlySpaced(plane, 1.0f, 5);
    // Smart pointers keep the old planes alive past the change. With raw pointers a new plane
    // could get the address of a freed one, and the inequality checks below would then fail by
    // chance.
    const PlaneGeometry::Pointer first = stack->GetPlaneGeometry(0);
    const PlaneGeometry::Pointer third = stack->GetPlaneGeometry(3);
    ModifiedCounter counter(stack);
    stack->SetSpacing(V(0.5, 2, 3));
    // The rebuild of the planes and the change of the matrix reach observers as one notice.
    EXPECT_EQ(counter.events(), 1);
    PlaneGeometry* newFirst = stack->GetPlaneGeometry(0);
    EXPECT_NE(newFirst, first.GetPointer());
    EXPECT_NE(stack->GetPlaneGeometry(3), third.GetPointer());
    EXPECT_TRUE(Near3(newFirst->GetOrigin(), P(3, 4, 5), 1e-6));
    // The pixel counts of 8 by 6 survive the new spacing; what changes is the length of the matrix
    // columns.
    EXPECT_TRUE(BoundsAre(*newFirst, {0, 8, 0, 6, 0, 1}));
    EXPECT_TRUE(Near3(Column(*newFirst, 0), V(0.5, 0, 0), 1e-6));
    EXPECT_TRUE(Near3(Column(*newFirst, 1), V(0, 2, 0), 1e-6));
    // Slice 3 starts from the kept origin: 5 + 3 * 3 = 14.
    EXPECT_TRUE(Near3(stack->GetPlaneGeometry(3)->GetOrigin(), P(3, 4, 14), 1e-5));
    expectPlanesFollowTheStack(*stack);
}

TEST(SlicedGeometry3D, DirectionVectorIsStoredNormalised) {
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    ModifiedCounter counter(stack);
    stack->SetDirectionVector(V(0, 0, 5));
    EXPECT_TRUE(Near3(stack->GetDirectionVector(), V(0, 0, 1), 0));
    EXPECT_EQ(counter.events(), 1);
    // (0, 0, 5) was stored as (0, 0, 1), so this is the same direction and sends no notice.
    stack->SetDirectionVector(V(0, 0, 1));
    EXPECT_EQ(counter.events(), 1);
    // A zero vector means "not known yet", not a direction that is not a number.
    stack->SetDirectionVector(V(0, 0, 0));
    EXPECT_TRUE(Near3(stack->GetDirectionVector(), V(0, 0, 0), 0));
    EXPECT_EQ(counter.events(), 2);
    // The refusal must come before the vector is stored: the zero vector from the step above is
    // still there afterwards.
    EXPECT_EQ(ThrownBy([&] {
                  stack->SetDirectionVector(V(std::numeric_limits<float>::quiet_NaN(), 0, 1));
              }).className,
              "ClassName");
    EXPECT_TRUE(Near3(stack->GetDirectionVector(), V(0, 0, 0), 0));
}

TEST(SlicedGeometry3D, UnknownDirectionIsTakenFromTheFirstPlane) {
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    stack->InitializeEvenlySpaced(unitAxialPlane(), 1.0f, 4);
    // Puts the stack back into the state of an unknown direction while it keeps its first plane.
    stack->SetDirectionVector(V(0, 0, 0));
    // Slice 2 has not been asked for before, so it has to be built now, and that is what makes the
    // stack work out its direction. The check of the direction must therefore come after this one.
    EXPECT_TRUE(Near3(stack->GetPlaneGeometry(2)->GetOrigin(), P(0, 0, 2), 1e-6));
    EXPECT_TRUE(Near3(stack->GetDirectionVector(), V(0, 0, 1), 0));
}

TEST(SlicedGeometry3D, ExplicitStackKeepsItsPlanesUntilTheSpacingChanges) {
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    // Makes three empty slots. Planes have to be put in one by one, because with even spacing
    // switched off the stack does not fill the gaps itself.
    stack->InitializeSlicedGeometry(3);
    stack->SetEvenlySpaced(false);
    Geometry3D::Pointer volume = cubeVolume();
    // Set before the plane is added, to show that a plane joining later receives the stack's
    // reference geometry.
    stack->SetReferenceGeometry(volume);
    PlaneGeometry::Pointer plane = unitAxialPlane();
    EXPECT_TRUE(stack->SetPlaneGeometry(plane, 2));
    EXPECT_EQ(plane->GetReferenceGeometry(), volume.GetPointer());
    // Slot 2 is the last of three. A slot past the end and a null plane are both refused with
    // false, without an exception.
    EXPECT_FALSE(stack->SetPlaneGeometry(plane, 3));
    EXPECT_FALSE(stack->SetPlaneGeometry(nullptr, 1));
    // The stack holds the plane passed in and not a clone, so the caller and the stack share it.
    EXPECT_EQ(stack->GetPlaneGeometry(2), plane.GetPointer());
    EXPECT_EQ(stack->GetPlaneGeometry(0), nullptr);
    EXPECT_EQ(stack->GetPlaneGeometry(1), nullptr);

    // Clearing the reference reaches the planes already in the stack as well.
    stack->SetReferenceGeometry(nullptr);
    EXPECT_FALSE(plane->HasReferenceGeometry());

    // The new spacing drops the planes. Slot 0 is empty, so there is nothing to rebuild from and
    // slot 2 ends up null.
    stack->SetSpacing(V(2, 2, 2));
    EXPECT_EQ(stack->GetPlaneGeometry(2), nullptr);

    // Initialised evenly spaced again, the stack has a first plane to make the others from.
    stack->InitializeEvenlySpaced(unitAxialPlane(), 1.0f, 3);
    EXPECT_TRUE(stack->GetEvenlySpaced());
    ASSERT_TRUE(stack->GetPlaneGeometry(2));
    EXPECT_TRUE(Near3(stack->GetPlaneGeometry(2)->GetOrigin(), P(0, 0, 2), 1e-6));
}

TEST(SlicedGeometry3D, ImageGeometryFlagReachesThePlanes) {
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    stack->InitializeEvenlySpaced(unitAxialPlane(), 1.0f, 3);
    // Made before the flag changes, while slice 2 is made afterwards: the flag must reach existing
    // planes and be handed to new ones.
    PlaneGeometry* second = stack->GetPlaneGeometry(1);
    stack->SetImageGeometry(true);
    EXPECT_TRUE(stack->GetImageGeometry());
    EXPECT_TRUE(second->GetImageGeometry());
    EXPECT_TRUE(stack->GetPlaneGeometry(2)->GetImageGeometry());

    // Unlike the plain setter, this also shifts the origins by half a voxel when the flag changes.
    // Slice 1 goes from (0, 0, 1) to (-0.5, -0.5, 0.5), and the stack itself from 0 to -0.5 on
    // each axis.
    stack->ChangeImageGeometryConsideringOriginOffset(false);
    EXPECT_FALSE(stack->GetImageGeometry());
    EXPECT_FALSE(second->GetImageGeometry());
    EXPECT_TRUE(Near3(second->GetOrigin(), P(-0.5, -0.5, 0.5), 1e-6));
    EXPECT_TRUE(Near3(stack->GetOrigin(), P(-0.5, -0.5, -0.5), 1e-6));
}

TEST(SlicedGeometry3D, NamesHierarchyAndClone) {
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    EXPECT_STREQ(stack->GetNameOfClass(), "SlicedGeometry3D");
    EXPECT_EQ(stack->GetClassHierarchy(),
              (std::vector<std::string>{"SlicedGeometry3D", "BaseGeometry", "Object"}));

    Geometry3D::Pointer image = kova::test::ImageGeometry512();
    stack->InitializePlanes(image, PlaneGeometry::Frontal);
    SlicedGeometry3D::Pointer clone = stack->Clone();
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetSlices(), stack->GetSlices());
    EXPECT_EQ(clone->GetDirectionVector(), stack->GetDirectionVector());
    // The clone refers to the same volume, whereas its planes below are objects of its own.
    EXPECT_EQ(clone->GetReferenceGeometry(), image.GetPointer());
    EXPECT_EQ(clone->GetBounds(), stack->GetBounds());
    EXPECT_NE(clone->GetPlaneGeometry(0), stack->GetPlaneGeometry(0));
    // Slice 7 and the last slice show that the clone also steps with the same spacing and in the
    // same direction, which slice 0 alone would not.
    for (int s : {0, 7, 511})
        EXPECT_TRUE(
            Near3(clone->GetPlaneGeometry(s)->GetOrigin(), stack->GetPlaneGeometry(s)->GetOrigin(), 1e-4));

    SlicedGeometry3D::Pointer manual = SlicedGeometry3D::New();
    manual->InitializeSlicedGeometry(3);
    manual->SetEvenlySpaced(false);
    // Fills the middle slot and leaves gaps on both sides: the clone has to keep the slot number
    // and must neither fill nor close the gaps.
    manual->SetPlaneGeometry(unitAxialPlane(), 1);
    SlicedGeometry3D::Pointer manualClone = manual->Clone();
    EXPECT_FALSE(manualClone->GetEvenlySpaced());
    EXPECT_EQ(manualClone->GetPlaneGeometry(0), nullptr);
    ASSERT_TRUE(manualClone->GetPlaneGeometry(1));
    EXPECT_NE(manualClone->GetPlaneGeometry(1), manual->GetPlaneGeometry(1));
    EXPECT_EQ(manualClone->GetPlaneGeometry(2), nullptr);
}

TEST(SlicedGeometry3D, CalculateSpacingIsTheVoxelRadiusAlongADirection) {
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    // Just the direction of the second vector counts, not its length: (0, 0, 7) gives the z
    // spacing of 2.
    EXPECT_NEAR(stack->CalculateSpacing(V(0.5, 0.5, 2), V(0, 0, 7)), 2, 1e-6);
    EXPECT_NEAR(stack->CalculateSpacing(V(0.5, 0.5, 2), V(3, 0, 0)), 0.5, 1e-6);
    // Along the diagonal of a 1 × 2 rectangle: the ellipse x² + (y/2)² = 1 meets it at r = 2/√5 · √2.
    EXPECT_NEAR(stack->CalculateSpacing(V(1, 2, 1), V(1, 1, 0)), std::sqrt(2.0) * 2 / std::sqrt(5.0), 1e-6);
}

// Rotating a stack through a volume re-slices the volume along the turned normal.
TEST(SlicedGeometry3D, RotationReslicesTheVolume) {
    // The first point is the centre of the cube. The second lies off centre with fractional
    // coordinates, so the new slices have to be shifted to pass through it.
    for (const Point3D& centre : {P(5, 5, 5), P(5, 3.3f, 6.2f)}) {
        SCOPED_TRACE(::testing::Message() << centre);
        Geometry3D::Pointer volume = cubeVolume();
        SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
        stack->InitializePlanes(volume, PlaneGeometry::Axial);
        ModifiedCounter counter(stack);
        // A quarter turn about the x axis takes the normal from z to y.
        kova::RotationOperation rotation(kova::OpRotate, centre, V(1, 0, 0), 90);
        stack->ExecuteOperation(&rotation);
        // A rotation may send several notices while it rebuilds the stack; the test asks for at
        // least one.
        EXPECT_GE(counter.events(), 1);
        // The cube measures 10 mm along the turned normal too, which at 1 mm spacing again gives
        // 10 slices.
        EXPECT_EQ(stack->GetSlices(), 10u);
        const Vector3D normal = kova::Normalized(stack->GetPlaneGeometry(0)->GetNormal());
        // The sign of the normal is left open, so the absolute value is compared.
        EXPECT_NEAR(std::abs(normal[1]), 1, 1e-5);
        EXPECT_TRUE(aSlicePassesThrough(*stack, centre));
        // The slices span the volume along the new normal, centred on its centre.
        const float first = stack->GetPlaneGeometry(0)->SignedDistance(P(5, 5, 5));
        const float last = stack->GetPlaneGeometry(9)->SignedDistance(P(5, 5, 5));
        // Ten slices are nine steps of 1 mm apart, whichever way the stack runs.
        EXPECT_NEAR(std::abs(first - last), 9, 1e-4);
        // With slices from 0.5 to 9.5 the distances to the centre are 4.5 and -4.5 and add up to
        // 0. Moving the stack onto the given point shifts it by at most half a slice, which
        // changes both distances by up to 0.5 and their sum by up to 1.
        EXPECT_LE(std::abs(first + last), 1 + 1e-4);
    }
}

TEST(SlicedGeometry3D, OrientReslicesThroughThePointWithoutTurning) {
    Geometry3D::Pointer volume = cubeVolume();
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    stack->InitializePlanes(volume, PlaneGeometry::Axial);
    const Point3D p = P(2, 2, 3.4f);
    // The operation carries a normal along y, but the planes keep theirs along z. What it changes
    // is the position of the slices, so that one of them passes through z = 3.4.
    kova::PlaneOperation orient(kova::OpOrient, p, V(0, 1, 0));
    stack->ExecuteOperation(&orient);
    EXPECT_TRUE(Near3(kova::Normalized(stack->GetPlaneGeometry(0)->GetNormal()), V(0, 0, 1), 1e-6));
    EXPECT_TRUE(aSlicePassesThrough(*stack, p));

    // The form with two axis vectors is handled as well, on a stack that has been moved already:
    // the slices must leave z = 3.4 and meet z = 7.25.
    kova::PlaneOperation withAxes(kova::OpOrient, P(1, 1, 7.25f), V(0, 0, 1), V(1, 0, 0), V(0, 1, 0));
    stack->ExecuteOperation(&withAxes);
    EXPECT_TRUE(aSlicePassesThrough(*stack, P(1, 1, 7.25f)));
}

TEST(SlicedGeometry3D, ApplyMatrixMovesTheStack) {
    vtkNew<vtkMatrix4x4> matrix;
    // In a VTK matrix the fourth column holds the translation, so this moves by 10 mm along x and
    // turns nothing.
    matrix->SetElement(0, 3, 10);
    // Without a volume: the stack and its planes take the matrix.
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    stack->InitializeEvenlySpaced(unitAxialPlane(), 2.0f, 5);
    kova::ApplyTransformMatrixOperation apply(kova::OpApplyTransformMatrix, matrix.GetPointer(), P(0, 0, 0));
    stack->ExecuteOperation(&apply);
    EXPECT_TRUE(Near3(stack->GetPlaneGeometry(0)->GetOrigin(), P(10, 0, 0), 1e-6));
    EXPECT_TRUE(Near3(stack->GetPlaneGeometry(3)->GetOrigin(), P(10, 0, 3), 1e-6));
    expectPlanesFollowTheStack(*stack);

    // With a volume: the first plane takes the matrix and the volume is re-sliced through the point.
    Geometry3D::Pointer volume = cubeVolume();
    SlicedGeometry3D::Pointer sliced = SlicedGeometry3D::New();
    sliced->InitializePlanes(volume, PlaneGeometry::Axial);
    // The point lies off the whole and half millimetres, so a slice meeting it shows that the
    // stack was placed anew.
    kova::ApplyTransformMatrixOperation throughPoint(kova::OpApplyTransformMatrix, matrix.GetPointer(),
                                                     P(4, 4, 4.75f));
    sliced->ExecuteOperation(&throughPoint);
    // A translation leaves the extent along the normal at 10 mm, so the number of slices stays.
    EXPECT_EQ(sliced->GetSlices(), 10u);
    EXPECT_TRUE(aSlicePassesThrough(*sliced, P(4, 4, 4.75f)));
}

TEST(SlicedGeometry3D, OperationsOnAnExplicitStackGoToEachPlane) {
    SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
    stack->InitializeSlicedGeometry(2);
    stack->SetEvenlySpaced(false);
    PlaneGeometry::Pointer plane = unitAxialPlane();
    // Slot 0 stays empty, so the operation must pass over a missing plane and still reach the one
    // in slot 1.
    stack->SetPlaneGeometry(plane, 1);
    kova::RotationOperation rotation(kova::OpRotate, P(0, 0, 0), V(0, 0, 1), 90);
    ModifiedCounter counter(stack);
    stack->ExecuteOperation(&rotation);
    // One closing notice for the whole stack, not one for each plane.
    EXPECT_EQ(counter.events(), 1);
    // A quarter turn about z takes the plane's x axis to y. The local pointer can be used for the
    // check because the stack holds this very plane.
    EXPECT_TRUE(Near3(Column(*plane, 0), V(0, 1, 0), 1e-6));
    // The stack itself is not turned.
    EXPECT_TRUE(Near3(Column(*stack, 0), V(1, 0, 0), 0));

    // Other codes only send the closing notice.
    kova::PointOperation move(kova::OpMove, P(1, 1, 1));
    stack->ExecuteOperation(&move);
    EXPECT_EQ(counter.events(), 2);
    EXPECT_TRUE(Near3(plane->GetOrigin(), P(0, 0, 0), 1e-6));
}

// Bad volume records, taken the way an image builds its geometry (a plane of the first two sizes,
// a stack of the third, then spacing and origin on the stack): each step refuses on its own and
// leaves the stack as it was.
TEST(SlicedGeometry3D, BadVolumeRecordsAreRefused) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // These three helpers return a change to be applied later. The values are captured by copy
    // because the helper's own arguments are gone by the time the change runs.
    const auto sizes = [](float width, float height, unsigned int slices) {
        return [=](SlicedGeometry3D& stack) {
            PlaneGeometry::Pointer plane = PlaneGeometry::New();
            plane->InitializeStandardPlane(width, height, nullptr, PlaneGeometry::Axial);
            // The plane is complete before the stack is touched, so a width or height refused
            // while the plane is being made cannot leave the stack half changed.
            stack.InitializeEvenlySpaced(plane, slices);
        };
    };
    const auto spacing = [](Vector3D value) {
        return [=](SlicedGeometry3D& stack) { stack.SetSpacing(value); };
    };
    const auto origin = [](Point3D value) {
        return [=](SlicedGeometry3D& stack) { stack.SetOrigin(value); };
    };
    // Each row spoils one value and keeps the others good, so a refusal can be traced to that
    // value. std::function holds the three different lambda types in one table.
    const std::vector<std::pair<const char*, std::function<void(SlicedGeometry3D&)>>> rows = {
        {"width 0", sizes(0, 64, 32)},
        {"height 0", sizes(64, 0, 32)},
        {"no slices", sizes(64, 64, 0)},
        {"spacing NaN", spacing(V(1, nan, 1))},
        {"spacing inf", spacing(V(inf, 1, 1))},
        {"spacing 0", spacing(V(1, 1, 0))},
        {"spacing negative", spacing(V(1, -0.5f, 1))},
        {"origin NaN", origin(P(nan, 0, 0))},
        {"origin inf", origin(P(0, 0, -inf))},
    };
    for (const auto& [name, change] : rows) {
        SCOPED_TRACE(name);
        // A stack holding a good volume, as an image holds it.
        SlicedGeometry3D::Pointer stack = SlicedGeometry3D::New();
        // The good volume takes the same path as the bad records, so a refusal further down is due
        // to the value and not to the way it is handed over.
        sizes(32, 32, 16)(*stack);
        stack->SetSpacing(V(0.5f, 0.5f, 1.5f), false);
        // Negative coordinates are valid for an origin; just NaN and infinity are refused for it
        // in the table, whereas a negative spacing is refused.
        stack->SetOrigin(P(-10, 20, 30));
        const BaseGeometry::BoundsArrayType bounds = stack->GetBounds();
        const Matrix3D matrix = stack->GetIndexToWorldTransform()->GetMatrix();
        const PlaneGeometry* first = stack->GetPlaneGeometry(0);
        // Read last, so that the calls above cannot move the time after it has been noted.
        const unsigned long time = stack->GetMTime();

        EXPECT_EQ(ThrownBy([&] { change(*stack); }).className, "ClassName");

        EXPECT_EQ(stack->GetSlices(), 16u);
        EXPECT_EQ(stack->GetBounds(), bounds);
        EXPECT_EQ(stack->GetIndexToWorldTransform()->GetMatrix(), matrix);
        EXPECT_TRUE(Near3(stack->GetOrigin(), P(-10, 20, 30), 0));
        // The same object and not just an equal plane: the refusal comes before the first plane is
        // rebuilt.
        EXPECT_EQ(stack->GetPlaneGeometry(0), first);
        // An unchanged time means that nothing depending on the stack is told to update for a
        // change that did not happen.
        EXPECT_EQ(stack->GetMTime(), time);
    }
}

} // namespace
