// kova::BaseGeometry through its plain form kova::Geometry3D: defaults, the half-voxel rule, spacing
// and the transform object, which setters send notices, deferred notices, conversions against VTK's
// own inversion and the cached inverse, the error texts, the operations, the refusal of values that
// would make the mapping not a number, and cloning.
#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaModifiedLock.h"
#include "core-kova/kovaOperation.h"
#include "kovaGeometryTesting.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>
#include <vtkLinearTransform.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkTransform.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using kova::AffineTransform3D;
using kova::BaseGeometry;
using kova::Geometry3D;
using kova::Matrix3D;
using kova::Point3D;
using kova::Vector3D;
using kova::test::Column;
using kova::test::ItkError;
using kova::test::ModifiedCounter;
using kova::test::Near3;
using kova::test::P;
using kova::test::ThrownBy;
using kova::test::V;

// NaN compares false with everything, so a check written as "refuse if value <= 0" would let it
// through. The refusal table below therefore tries it separately from 0 and negative values.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// A transform with a rotation, unequal spacings and an offset, so no conversion is trivially right.
AffineTransform3D::Pointer obliqueTransform() {
    // vtkTransform puts each new call before the earlier ones by default, so a point is scaled
    // first, then rotated, then moved. The matrix columns thus have the lengths 0.5, 2 and 3,
    // which are the spacings, and the offset is exactly (10, -20, 5); later tests count on both.
    vtkNew<vtkTransform> vtk;
    vtk->Translate(10, -20, 5);
    vtk->RotateWXYZ(30, 1, 2, 3);
    vtk->Scale(0.5, 2.0, 3.0);
    AffineTransform3D::Pointer transform = AffineTransform3D::New();
    kova::TransferVtkMatrixToItkTransform(vtk->GetMatrix(), transform);
    return transform;
}

// Each call builds a transform object of its own, so geometries made here never share one by
// accident.
Geometry3D::Pointer obliqueGeometry() {
    Geometry3D::Pointer geometry = Geometry3D::New();
    geometry->SetIndexToWorldTransform(obliqueTransform());
    // Pairs of minimum and maximum for x, y and z: the extents are 5, 6 and 1, and x starts below
    // zero, so code that takes the minimum for 0 is caught.
    const float bounds[6] = {-1, 4, 0, 6, 2, 3};
    geometry->SetBounds(BaseGeometry::BoundsArrayType(bounds));
    return geometry;
}

// Records the hooks a subclass sees.
class RecordingGeometry : public Geometry3D {
public:
    KOVA_CLASS(RecordingGeometry, Geometry3D);
    KOVA_NEW(Self);

    std::vector<std::string> hooks;

protected:
    RecordingGeometry() = default;
    // Never cloned in these tests; the override only replaces the inherited cloning with a null
    // result.
    itk::LightObject::Pointer InternalClone() const override { return nullptr; }
    // Only notes that it was called and does not pass the call on to the base class.
    void PostSetExtentInMM(unsigned int, kova::ScalarType) override { hooks.push_back("PostSetExtentInMM"); }
};

TEST(BaseGeometry, FreshGeometryIsTheUnitCubeAtTheOrigin) {
    Geometry3D::Pointer geometry = Geometry3D::New();
    EXPECT_TRUE(kova::test::BoundsAre(*geometry, {0, 1, 0, 1, 0, 1}));
    EXPECT_TRUE(Near3(geometry->GetOrigin(), P(0, 0, 0), 0));
    EXPECT_TRUE(Near3(geometry->GetSpacing(), V(1, 1, 1), 0));
    EXPECT_EQ(geometry->GetFrameOfReferenceID(), 0u);
    EXPECT_FALSE(geometry->GetImageGeometry());
    // Corner 0 takes the minimum of all three axes and corner 7 the maximum.
    EXPECT_TRUE(Near3(geometry->GetCornerPoint(0), P(0, 0, 0), 0));
    EXPECT_TRUE(Near3(geometry->GetCornerPoint(7), P(1, 1, 1), 0));
    EXPECT_TRUE(geometry->IsValid());
    EXPECT_EQ(geometry->GetNDimensions(), 3u);
    EXPECT_NEAR(geometry->GetDiagonalLength(), std::sqrt(3.0), 1e-6);
    // The VTK matrix starts in step with the ITK transform.
    EXPECT_TRUE(geometry->GetVtkMatrix()->IsIdentity());
}

TEST(BaseGeometry, CornersFollowTheBitsOfTheirNumber) {
    Geometry3D::Pointer geometry = Geometry3D::New();
    // Each axis has its own order of magnitude, so a corner with two axes exchanged can't pass.
    const float bounds[6] = {1, 2, 10, 20, 100, 200};
    geometry->SetBounds(BaseGeometry::BoundsArrayType(bounds));
    for (int id = 0; id < 8; ++id) {
        SCOPED_TRACE(id);
        // Bit 4 picks the x side, bit 2 the y side and bit 1 the z side. Number 5 is 4 + 1, so it
        // expects (2, 10, 200).
        const Point3D expected = P(id & 4 ? 2 : 1, id & 2 ? 20 : 10, id & 1 ? 200 : 100);
        EXPECT_TRUE(Near3(geometry->GetCornerPoint(id), expected, 0));
        // The form with three flags takes true for the minimum side, the opposite of a set bit,
        // hence the negations.
        EXPECT_TRUE(Near3(geometry->GetCornerPoint(!(id & 4), !(id & 2), !(id & 1)), expected, 0));
    }
    EXPECT_TRUE(Near3(geometry->GetCenter(), P(1.5, 15, 150), 0));
}

TEST(BaseGeometry, ImageGeometryPutsCornersHalfAVoxelOutside) {
    Geometry3D::Pointer flagOnly = Geometry3D::New();
    // The flag alone leaves the origin where it is, and the corners move by half an index step: 0
    // becomes -0.5 and 1 becomes 0.5.
    flagOnly->ImageGeometryOn();
    EXPECT_TRUE(flagOnly->GetImageGeometry());
    EXPECT_TRUE(Near3(flagOnly->GetCornerPoint(0), P(-0.5, -0.5, -0.5), 0));
    EXPECT_TRUE(Near3(flagOnly->GetCornerPoint(7), P(0.5, 0.5, 0.5), 0));
    // The centre, the extents and the conversions apply no shift.
    EXPECT_TRUE(Near3(flagOnly->GetCenter(), P(0.5, 0.5, 0.5), 0));
    EXPECT_EQ(flagOnly->GetExtent(0), 1.0f);
    EXPECT_TRUE(Near3(flagOnly->GetOrigin(), P(0, 0, 0), 0));

    Geometry3D::Pointer moved = Geometry3D::New();
    // This form moves the origin by half a voxel together with the flag, so the box stays where it
    // was: 0 + 0.5 - 0.5 = 0 and 1 + 0.5 - 0.5 = 1.
    moved->ChangeImageGeometryConsideringOriginOffset(true);
    EXPECT_TRUE(moved->GetImageGeometry());
    EXPECT_TRUE(Near3(moved->GetOrigin(), P(0.5, 0.5, 0.5), 0));
    EXPECT_TRUE(Near3(moved->GetCornerPoint(0), P(0, 0, 0), 0));
    EXPECT_TRUE(Near3(moved->GetCornerPoint(7), P(1, 1, 1), 0));
    // Asking for the state it has changes nothing; switching back returns the origin.
    moved->ChangeImageGeometryConsideringOriginOffset(true);
    EXPECT_TRUE(Near3(moved->GetOrigin(), P(0.5, 0.5, 0.5), 0));
    moved->ChangeImageGeometryConsideringOriginOffset(false);
    EXPECT_FALSE(moved->GetImageGeometry());
    EXPECT_TRUE(Near3(moved->GetOrigin(), P(0, 0, 0), 0));
}

TEST(BaseGeometry, SpacingReplacesTheTransformObjectOnlyWhenItActs) {
    Geometry3D::Pointer geometry = Geometry3D::New();
    AffineTransform3D::Pointer shared = obliqueTransform();
    geometry->SetIndexToWorldTransform(shared);
    const Vector3D spacing = geometry->GetSpacing();
    EXPECT_NEAR(spacing[0], 0.5, 1e-6);
    EXPECT_NEAR(spacing[1], 2.0, 1e-6);
    EXPECT_NEAR(spacing[2], 3.0, 1e-6);

    // A difference of 0.00005 counts as the same spacing, so without the enforcing flag the call
    // does nothing and the geometry keeps the object it shares.
    geometry->SetSpacing(spacing + V(5e-5f, 0, 0), false);
    EXPECT_EQ(geometry->GetIndexToWorldTransform(), shared.GetPointer());

    // With the flag set even an equal spacing is applied, which shows in the new transform object.
    geometry->SetSpacing(spacing, true);
    EXPECT_NE(geometry->GetIndexToWorldTransform(), shared.GetPointer());

    // A copy, taken before the spacing really changes; the checks below compare the shared object
    // with it.
    const Matrix3D before = shared->GetMatrix();
    geometry->SetSpacing(V(1, 1, 1), false);
    EXPECT_TRUE(Near3(geometry->GetSpacing(), V(1, 1, 1), 1e-6));
    // Directions and origin are kept; the object shared before stays as it was.
    for (unsigned int column = 0; column < 3; ++column) {
        Vector3D direction = Column(*geometry, column);
        Vector3D original = V(before[0][column], before[1][column], before[2][column]);
        // With a spacing of 1 a column is just its direction, so the old column has to be brought
        // to length 1 before the two compare.
        original.Normalize();
        EXPECT_TRUE(Near3(direction, original, 1e-6));
    }
    EXPECT_TRUE(Near3(geometry->GetOrigin(), P(10, -20, 5), 1e-5));
    EXPECT_EQ(shared->GetMatrix(), before);
    // The VTK form follows.
    EXPECT_NEAR(geometry->GetVtkMatrix()->GetElement(0, 0),
                geometry->GetIndexToWorldTransform()->GetMatrix()[0][0], 0);
}

// Which setters send a notice: a table over one fresh geometry each.
TEST(BaseGeometry, SettersSendNoticesOnlyWhereTheyShould) {
    // The count is part of the contract: views redraw on these notices, and a setter listed with 0
    // changes the geometry without telling anyone unless its caller calls Modified itself.
    struct Row {
        const char* name;
        std::function<void(Geometry3D&)> change;
        int notices;
    };
    const float otherBounds[6] = {0, 2, 0, 2, 0, 2};
    const std::vector<Row> rows = {
        {"SetOrigin, same origin", [](Geometry3D& g) { g.SetOrigin(P(0, 0, 0)); }, 0},
        {"SetOrigin, new origin", [](Geometry3D& g) { g.SetOrigin(P(0, 0, 1)); }, 1},
        {"SetSpacing", [](Geometry3D& g) { g.SetSpacing(V(2, 3, 4), false); }, 0},
        {"SetSpacing enforced", [](Geometry3D& g) { g.SetSpacing(V(1, 1, 1), true); }, 0},
        {"SetBounds", [&](Geometry3D& g) { g.SetBounds(BaseGeometry::BoundsArrayType(otherBounds)); }, 1},
        {"SetIndexToWorldTransform", [](Geometry3D& g) { g.SetIndexToWorldTransform(obliqueTransform()); },
         1},
        {"SetIdentity", [](Geometry3D& g) { g.SetIdentity(); }, 1},
        {"SetFrameOfReferenceID, same", [](Geometry3D& g) { g.SetFrameOfReferenceID(0); }, 0},
        {"SetFrameOfReferenceID, new", [](Geometry3D& g) { g.SetFrameOfReferenceID(7); }, 1},
        {"SetImageGeometry, same", [](Geometry3D& g) { g.SetImageGeometry(false); }, 0},
        {"ImageGeometryOn", [](Geometry3D& g) { g.ImageGeometryOn(); }, 1},
        {"SetExtentInMM, change", [](Geometry3D& g) { g.SetExtentInMM(1, 4); }, 1},
        {"SetExtentInMM, same", [](Geometry3D& g) { g.SetExtentInMM(1, 1); }, 0},
        {"SetIndexToWorldTransformByVtkMatrix",
         [](Geometry3D& g) {
             // A new vtkMatrix4x4 is the identity, so setting element (0, 3) gives a pure move by
             // 9 in x.
             vtkNew<vtkMatrix4x4> matrix;
             matrix->SetElement(0, 3, 9);
             g.SetIndexToWorldTransformByVtkMatrix(matrix);
         },
         0},
        {"SetVtkMatrixDeepCopy",
         [](Geometry3D& g) {
             vtkNew<vtkTransform> transform;
             transform->Scale(2, 2, 2);
             g.SetVtkMatrixDeepCopy(transform);
         },
         0},
        // Switching with the origin offset: one from SetOrigin, one from the flag.
        {"ChangeImageGeometryConsideringOriginOffset",
         [](Geometry3D& g) { g.ChangeImageGeometryConsideringOriginOffset(true); }, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Geometry3D::Pointer geometry = Geometry3D::New();
        const unsigned long before = geometry->GetMTime();
        // Attached after the time has been read and before the change, so creating the geometry is
        // not counted.
        ModifiedCounter counter(geometry);
        row.change(*geometry);
        EXPECT_EQ(counter.events(), row.notices);
        // The modification time and the notices go together: a silent setter leaves the geometry's
        // own time alone as well.
        EXPECT_EQ(geometry->GetMTime() != before, row.notices > 0);
    }
}

TEST(BaseGeometry, VtkFormsSetTheTransformWithoutANotice) {
    Geometry3D::Pointer geometry = Geometry3D::New();
    vtkNew<vtkTransform> transform;
    // The scale acts first and the move second, so the offset stays (1, 2, 3) instead of being
    // scaled.
    transform->Translate(1, 2, 3);
    transform->Scale(2, 4, 8);
    geometry->SetVtkMatrixDeepCopy(transform);
    EXPECT_TRUE(Near3(geometry->GetOrigin(), P(1, 2, 3), 0));
    EXPECT_TRUE(Near3(geometry->GetSpacing(), V(2, 4, 8), 0));
    // The linear transform over the VTK matrix reflects it.
    double out[3];
    const double in[3] = {1, 1, 1};
    // The point (1, 1, 1) is scaled to (2, 4, 8) and moved to (3, 6, 11).
    geometry->GetVtkTransform()->TransformPoint(in, out);
    EXPECT_TRUE(Near3(out, P(3, 6, 11), 0));
}

TEST(BaseGeometry, ModifiedLockCollapsesNoticesIntoOne) {
    Geometry3D::Pointer geometry = Geometry3D::New();
    ModifiedCounter counter(geometry);
    {
        // While the lock lives, Modified only notes that a notice is due. Its destructor sends a
        // single one, however many were asked for, which is why the count is read again after the
        // block.
        kova::ModifiedLock lock(geometry);
        geometry->Modified();
        geometry->Modified();
        EXPECT_EQ(counter.events(), 0);
    }
    EXPECT_EQ(counter.events(), 1);

    // A lock is not counted: SetOrigin's own lock ends the outer one.
    {
        kova::ModifiedLock lock(geometry);
        geometry->Modified();
        // SetOrigin takes a lock on the same geometry and releases it on return. That release
        // sends the one notice that was held, raising the count from 1 to 2, although the outer
        // lock is still in scope.
        geometry->SetOrigin(P(1, 2, 3));
        EXPECT_EQ(counter.events(), 2);
        // The geometry is no longer locked, so this notice goes out at once.
        geometry->Modified();
        EXPECT_EQ(counter.events(), 3);
    }
    // The outer lock has nothing left to send when it ends.
    EXPECT_EQ(counter.events(), 3);
}

TEST(BaseGeometry, ErrorsCarryTheirTexts) {
    Geometry3D::Pointer geometry = Geometry3D::New();
    const std::string tooBig = "Direction is too big. This geometry is for 3D Data";
    // Axes are numbered 0 to 2, so 3 is the first bad one. Readers and the setter must refuse it
    // with the same text.
    const std::vector<std::pair<const char*, std::function<void()>>> axisCalls = {
        {"GetExtent", [&] { geometry->GetExtent(3); }},
        {"GetExtentInMM", [&] { geometry->GetExtentInMM(3); }},
        {"GetAxisVector", [&] { geometry->GetAxisVector(3); }},
        {"SetExtentInMM", [&] { geometry->SetExtentInMM(3, 1); }},
    };
    for (const auto& [name, call] : axisCalls) {
        SCOPED_TRACE(name);
        const kova::test::Thrown thrown = ThrownBy(call);
        EXPECT_EQ(thrown.className, "ClassName");
        EXPECT_EQ(thrown.description, tooBig);
        EXPECT_EQ(thrown.location, "unknown");
    }
    // One number past each end. The argument is a signed int, so a check of the upper end alone
    // would let -1 through.
    for (int id : {8, -1}) {
        SCOPED_TRACE(id);
        const kova::test::Thrown thrown = ThrownBy([&] { geometry->GetCornerPoint(id); });
        // Corner errors arrive as ITK's exception class, while the axis errors above come with
        // another class name; a handler for one kind need not catch the other.
        EXPECT_EQ(thrown.className, "ExceptionObject");
        EXPECT_EQ(thrown.description,
                  ItkError(geometry, "A cube only has 8 corners. These are labeled 0-7."));
        EXPECT_EQ(thrown.location, "unknown");
    }
}

TEST(BaseGeometry, WorldToIndexInvertsIndexToWorld) {
    Geometry3D::Pointer geometry = obliqueGeometry();
    // The points lie inside the bounds, on them and far outside: the conversions only apply the
    // matrix and neither clip to the box nor refuse a point beyond it.
    const std::vector<Point3D> points = {P(0, 0, 0), P(1, 2, 3), P(-7.5, 100, 0.25), P(4, 6, 3)};
    for (const Point3D& index : points) {
        Point3D world;
        geometry->IndexToWorld(index, world);
        Point3D back;
        // The same numbers are taken as a world point here, to compare the result with VTK's
        // inversion. The round trip through the real world point follows.
        geometry->WorldToIndex(index, back);
        EXPECT_TRUE(Near3(back, kova::test::ReferenceWorldToIndex(*geometry, index), 1e-4));
        geometry->WorldToIndex(world, back);
        EXPECT_TRUE(Near3(back, index, 1e-4));
        // For a point, BackTransform is another name for WorldToIndex and must give the same
        // result.
        geometry->BackTransform(world, back);
        EXPECT_TRUE(Near3(back, index, 1e-4));
    }
    // Vectors ignore the offset.
    Vector3D world;
    geometry->IndexToWorld(V(1, 0, 0), world);
    // A unit step along an index axis is exactly that column of the matrix, so no tolerance is
    // needed.
    EXPECT_TRUE(Near3(world, Column(*geometry, 0), 0));
    Vector3D back;
    geometry->WorldToIndex(world, back);
    EXPECT_TRUE(Near3(back, V(1, 0, 0), 1e-6));
}

TEST(BaseGeometry, TheInverseIsComputedAgainWhenTheTransformChanges) {
    Geometry3D::Pointer geometry = obliqueGeometry();
    Point3D index;
    geometry->WorldToIndex(P(1, 1, 1), index);
    // The geometry remembers the modification time of the transform its inverse was computed from.
    // As long as the two times agree the inverse is used again, which the second conversion shows.
    const unsigned long computedAt = geometry->GetIndexToWorldTransformLastModified();
    EXPECT_EQ(computedAt, geometry->GetIndexToWorldTransform()->GetMTime());
    geometry->WorldToIndex(P(2, 2, 2), index);
    EXPECT_EQ(geometry->GetIndexToWorldTransformLastModified(), computedAt);

    geometry->SetOrigin(P(-3, 4, 9));
    // World point (-3, 4, 9) is now the origin and must map to index 0; an inverse left over from
    // before the move would give something else.
    geometry->WorldToIndex(P(-3, 4, 9), index);
    EXPECT_TRUE(Near3(index, P(0, 0, 0), 1e-5));
    EXPECT_GT(geometry->GetIndexToWorldTransformLastModified(), computedAt);

    // A change made on the transform object itself is seen too.
    AffineTransform3D::OffsetType offset;
    offset.Fill(0);
    // No setter of the geometry runs here, so the stale inverse can be noticed only by comparing
    // the transform's own time with the one remembered.
    geometry->GetIndexToWorldTransform()->SetOffset(offset);
    geometry->WorldToIndex(P(0, 0, 0), index);
    EXPECT_TRUE(Near3(index, P(0, 0, 0), 1e-6));
}

TEST(BaseGeometry, SingularTransformThrowsAndCachesNothing) {
    Geometry3D::Pointer geometry = Geometry3D::New();
    Point3D index;
    // Caches a good inverse first, so there is a remembered time that the failures below could
    // overwrite.
    geometry->WorldToIndex(P(1, 1, 1), index);
    const unsigned long regularTime = geometry->GetIndexToWorldTransformLastModified();

    AffineTransform3D::Pointer singular = AffineTransform3D::New();
    Matrix3D matrix;
    // The z row and column stay zero, so the determinant is 0 and no inverse exists.
    matrix.Fill(0);
    matrix[0][0] = 1;
    matrix[1][1] = 1;
    singular->SetMatrix(matrix);
    // Accepted, since all values are finite; the trouble appears only when something asks for the
    // inverse.
    geometry->SetIndexToWorldTransform(singular);
    // Two attempts, because a failure that recorded the new time would make the second call skip
    // the inversion and convert with a wrong matrix.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const kova::test::Thrown thrown = ThrownBy([&] { geometry->WorldToIndex(P(1, 1, 1), index); });
        EXPECT_EQ(thrown.className, "ExceptionObject");
        EXPECT_EQ(thrown.description,
                  ItkError(geometry, "Internal ITK matrix inversion error, cannot proceed."));
        EXPECT_EQ(thrown.location, "unknown");
        // Still the time of the last inverse that worked.
        EXPECT_EQ(geometry->GetIndexToWorldTransformLastModified(), regularTime);
        Vector3D vector;
        EXPECT_EQ(ThrownBy([&] { geometry->WorldToIndex(V(1, 0, 0), vector); }).className, "ExceptionObject");
    }
    // Once regular again, conversions work.
    geometry->SetIndexToWorldTransform(obliqueTransform());
    geometry->WorldToIndex(P(10, -20, 5), index);
    EXPECT_TRUE(Near3(index, P(0, 0, 0), 1e-5));
}

TEST(BaseGeometry, ExtentInMMScalesOneColumn) {
    Geometry3D::Pointer geometry = obliqueGeometry();
    const Vector3D column1 = Column(*geometry, 1);
    const float extent0 = geometry->GetExtent(0);
    // The bounds run from -1 to 4 in x, so the extent is 5 index steps; with a spacing of 0.5 that
    // is 2.5 mm.
    EXPECT_EQ(extent0, 5.0f);
    EXPECT_NEAR(geometry->GetExtentInMM(0), 2.5f, 1e-5);
    // From 2.5 to 10 mm is a factor of 4, applied to column 0 alone: the spacing goes from 0.5 to
    // 2 and the bounds stay as they are.
    geometry->SetExtentInMM(0, 10);
    EXPECT_NEAR(geometry->GetExtentInMM(0), 10, 1e-5);
    EXPECT_NEAR(geometry->GetSpacing()[0], 2.0, 1e-5);
    EXPECT_TRUE(Near3(Column(*geometry, 1), column1, 0));
    // An axis vector spans the whole box: the column for one index step times the extent of 5.
    EXPECT_TRUE(Near3(geometry->GetAxisVector(0), Column(*geometry, 0) * extent0, 1e-5));
}

TEST(BaseGeometry, ExtentInMMUnchangedStillCallsTheHook) {
    RecordingGeometry::Pointer geometry = RecordingGeometry::New();
    geometry->SetIndexToWorldTransform(obliqueTransform());
    const unsigned long transformTime = geometry->GetIndexToWorldTransform()->GetMTime();
    // Asks for the length the axis already has. The transform isn't touched, but the hook still
    // runs, so a subclass can't read its call as a sign that something changed.
    geometry->SetExtentInMM(0, geometry->GetExtentInMM(0));
    EXPECT_EQ(geometry->GetIndexToWorldTransform()->GetMTime(), transformTime);
    EXPECT_EQ(geometry->hooks, std::vector<std::string>{"PostSetExtentInMM"});
}

TEST(BaseGeometry, Is2DConvertableOnlyForAPlainZ) {
    Geometry3D::Pointer geometry = Geometry3D::New();
    EXPECT_TRUE(geometry->Is2DConvertable());
    // Spacing and origin may take any value in x and y; only z has to be plain, with a spacing of
    // 1 and an offset of 0.
    geometry->SetSpacing(V(3, 4, 1));
    // Negative zero compares equal to zero and must count as no offset.
    geometry->SetOrigin(P(5, 6, -0.0f));
    EXPECT_TRUE(geometry->Is2DConvertable());
    geometry->SetOrigin(P(0, 0, 1));
    EXPECT_FALSE(geometry->Is2DConvertable());
    // Puts the z offset back first, so that the next refusal can come only from the z spacing.
    geometry->SetOrigin(P(0, 0, 0));
    geometry->SetSpacing(V(1, 1, 2));
    EXPECT_FALSE(geometry->Is2DConvertable());
    geometry->SetIndexToWorldTransform(obliqueTransform());
    EXPECT_FALSE(geometry->Is2DConvertable());
}

TEST(BaseGeometry, InitializeResetsEverything) {
    Geometry3D::Pointer geometry = obliqueGeometry();
    // Moves the remaining settings away from their defaults, so that every check below would fail
    // without the reset.
    geometry->SetFrameOfReferenceID(4);
    geometry->ImageGeometryOn();
    geometry->Initialize();
    EXPECT_TRUE(kova::test::BoundsAre(*geometry, {0, 1, 0, 1, 0, 1}));
    EXPECT_TRUE(Near3(geometry->GetOrigin(), P(0, 0, 0), 0));
    EXPECT_TRUE(Near3(geometry->GetSpacing(), V(1, 1, 1), 0));
    EXPECT_TRUE(geometry->GetVtkMatrix()->IsIdentity());
    EXPECT_EQ(geometry->GetFrameOfReferenceID(), 0u);
    EXPECT_FALSE(geometry->GetImageGeometry());
}

TEST(BaseGeometry, SharedTransformIsResetInPlaceByInitialize) {
    AffineTransform3D::Pointer shared = obliqueTransform();
    Geometry3D::Pointer first = Geometry3D::New();
    Geometry3D::Pointer second = Geometry3D::New();
    first->SetIndexToWorldTransform(shared);
    second->SetIndexToWorldTransform(shared);
    // Initialize sets the transform object it holds to identity instead of taking a new one, so
    // any geometry sharing that object is reset too. SetSpacing behaves the other way and leaves a
    // shared object alone.
    first->Initialize();
    EXPECT_TRUE(Near3(second->GetOrigin(), P(0, 0, 0), 0));
    EXPECT_EQ(second->GetIndexToWorldTransform(), shared.GetPointer());
}

TEST(BaseGeometry, BoundingBoxRelativeToATransform) {
    Geometry3D::Pointer geometry = Geometry3D::New();
    // Index 0 maps to 0 × 2 + 1 = 1 and index 1 to 1 × 2 + 1 = 3 on each axis, which gives the
    // world box expected below.
    geometry->SetSpacing(V(2, 2, 2));
    geometry->SetOrigin(P(1, 1, 1));
    using BoundingBoxType = BaseGeometry::BoundingBoxType;
    // Null stands for the world frame: the corners are mapped to world and not converted any
    // further.
    BoundingBoxType::Pointer world = geometry->CalculateBoundingBoxRelativeToTransform(nullptr);
    const BoundingBoxType::BoundsArrayType worldBounds = world->GetBounds();
    const float expectedWorld[6] = {1, 3, 1, 3, 1, 3};
    for (unsigned int i = 0; i < 6; ++i)
        EXPECT_EQ(worldBounds[i], expectedWorld[i]);

    AffineTransform3D::Pointer frame = AffineTransform3D::New();
    AffineTransform3D::OffsetType offset;
    offset[0] = 10;
    offset[1] = 0;
    offset[2] = 0;
    // Together with the offset the frame maps x to 0.5x + 10. The box has to be expressed in that
    // frame, so the inverse is applied: (1 - 10) / 0.5 = -18 and (3 - 10) / 0.5 = -14 in x, and 1
    // / 0.5 = 2 and 3 / 0.5 = 6 in y and z.
    Matrix3D half;
    half.SetIdentity();
    half *= 0.5f;
    frame->SetMatrix(half);
    frame->SetOffset(offset);
    const BoundingBoxType::BoundsArrayType bounds =
        geometry->CalculateBoundingBoxRelativeToTransform(frame)->GetBounds();
    // The inverse of "scale by 0.5, then move by 10 in x".
    const float expected[6] = {-18, -14, 2, 6, 2, 6};
    for (unsigned int i = 0; i < 6; ++i)
        EXPECT_NEAR(bounds[i], expected[i], 1e-5);
}

TEST(BaseGeometry, DeprecatedBackTransformLogsAndIgnoresThePoint) {
    Geometry3D::Pointer geometry = Geometry3D::New();
    geometry->SetSpacing(V(2, 4, 8));
    // Must exist before the call, or the line would be written before anything captures it.
    qen::test::LogCapture log;
    Vector3D out;
    // Only the vector counts: each component is divided by its spacing, giving (1, 1, 1), and the
    // point at 100 leaves no trace.
    geometry->BackTransform(P(100, 100, 100), V(2, 4, 8), out);
    EXPECT_TRUE(Near3(out, V(1, 1, 1), 0));
    EXPECT_NE(
        log.text().find("Warning! Call of the deprecated function BaseGeometry::BackTransform(point, vec, "
                        "vec). Use BaseGeometry::BackTransform(vec, vec) instead!"),
        std::string::npos);
    // The line has "Warning!" in its text but is not logged at warning level, so a filter on the
    // level tag won't find it.
    EXPECT_EQ(log.text().find("[WARNING]"), std::string::npos);
}

// Operations on a fresh geometry, with the corners they must give.
TEST(BaseGeometry, OperationsMoveScaleRotateAndApplyAMatrix) {
    // Starts as the identity, so this doubles each axis and then moves by (5, 6, 7). Corner 7 of
    // the unit cube lands at 2 + 5, 2 + 6 and 2 + 7.
    vtkNew<vtkMatrix4x4> replacement;
    replacement->SetElement(0, 0, 2);
    replacement->SetElement(1, 1, 2);
    replacement->SetElement(2, 2, 2);
    replacement->SetElement(0, 3, 5);
    replacement->SetElement(1, 3, 6);
    replacement->SetElement(2, 3, 7);
    struct Row {
        const char* name;
        // A factory rather than the operation itself, because a unique_ptr can't be copied out of
        // an initializer list.
        std::function<std::unique_ptr<kova::Operation>()> make;
        Point3D corner0;
        Point3D corner7;
    };
    // The rotation turns by 90 degrees about the z axis through (1, 2): corner (0, 0) lies at (-1,
    // -2) from it, turns to (2, -1) and lands at (3, 1). The scale adds 1 to the value given, so 1
    // in x means a factor of 2 about the centre 0.5, taking 0 to -0.5 and 1 to 1.5, while 0 leaves
    // y and z as they are.
    const std::vector<Row> rows = {
        {"nothing", [] { return std::make_unique<kova::Operation>(kova::OpNothing); }, P(0, 0, 0),
         P(1, 1, 1)},
        {"move", [] { return std::make_unique<kova::PointOperation>(300, P(1, 2, 3)); }, P(1, 2, 3),
         P(2, 3, 4)},
        {"rotate",
         [] { return std::make_unique<kova::RotationOperation>(1200, P(1, 2, 3), V(0, 0, 1), 90.0f); },
         P(3, 1, 0), P(2, 2, 1)},
        {"scale about the box centre",
         [] { return std::make_unique<kova::PointOperation>(1100, P(1, 0, 0)); }, P(-0.5, 0, 0),
         P(1.5, 1, 1)},
        {"apply matrix",
         [&] { return std::make_unique<kova::ApplyTransformMatrixOperation>(1203, replacement, P(0, 0, 0)); },
         P(5, 6, 7), P(7, 8, 9)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Geometry3D::Pointer geometry = Geometry3D::New();
        ModifiedCounter counter(geometry);
        std::unique_ptr<kova::Operation> operation = row.make();
        geometry->ExecuteOperation(operation.get());
        // Each handled operation sends exactly one notice, and the one that does nothing is no
        // exception.
        EXPECT_EQ(counter.events(), 1);
        EXPECT_TRUE(Near3(geometry->GetCornerPoint(0), row.corner0, 1e-5));
        EXPECT_TRUE(Near3(geometry->GetCornerPoint(7), row.corner7, 1e-5));
        // Both forms of the transform agree afterwards.
        const Matrix3D& matrix = geometry->GetIndexToWorldTransform()->GetMatrix();
        // VTK keeps doubles and the ITK transform floats, so the VTK element is narrowed before
        // the two are compared.
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                EXPECT_FLOAT_EQ(float(geometry->GetVtkMatrix()->GetElement(r, c)), matrix[r][c]);
            EXPECT_FLOAT_EQ(float(geometry->GetVtkMatrix()->GetElement(r, 3)),
                            geometry->GetIndexToWorldTransform()->GetOffset()[r]);
        }
    }
}

TEST(BaseGeometry, ApplyMatrixReplacesRatherThanComposes) {
    // An oblique start tells the two meanings apart: composing with the identity would leave the
    // rotation in place, replacing removes it.
    Geometry3D::Pointer geometry = obliqueGeometry();
    vtkNew<vtkMatrix4x4> identity;
    kova::ApplyTransformMatrixOperation operation(kova::OpApplyTransformMatrix, identity, P(0, 0, 0));
    geometry->ExecuteOperation(&operation);
    EXPECT_TRUE(geometry->GetVtkMatrix()->IsIdentity());
    EXPECT_TRUE(Near3(geometry->GetOrigin(), P(0, 0, 0), 0));
    EXPECT_TRUE(Near3(geometry->GetSpacing(), V(1, 1, 1), 0));
}

TEST(BaseGeometry, UnhandledOperationsLeaveTheGeometryUnmarked) {
    // An operation is carried out only if its code is known and the record is of the class that
    // code needs. Each row breaks one of these, or passes null, and must be ignored without an
    // exception.
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<kova::Operation>()>>> rows = {
        {"rotate code on a plain record", [] { return std::make_unique<kova::Operation>(1200); }},
        {"move code on a rotation record",
         [] { return std::make_unique<kova::RotationOperation>(300, P(0, 0, 0), V(0, 0, 1), 10.0f); }},
        {"rotate code on a point record",
         [] { return std::make_unique<kova::PointOperation>(1200, P(1, 2, 3)); }},
        {"apply code without a matrix",
         [] { return std::make_unique<kova::ApplyTransformMatrixOperation>(1203, nullptr, P(0, 0, 0)); }},
        {"orient code on a base geometry",
         [] { return std::make_unique<kova::PlaneOperation>(1201, P(0, 0, 0), V(1, 0, 0)); }},
        {"unknown code", [] { return std::make_unique<kova::PointOperation>(301, P(1, 2, 3)); }},
        {"null", [] { return std::unique_ptr<kova::Operation>(); }},
    };
    for (const auto& [name, make] : rows) {
        SCOPED_TRACE(name);
        // Starts from an oblique geometry, since on a fresh one a stray reset to identity would go
        // unnoticed.
        Geometry3D::Pointer geometry = obliqueGeometry();
        const Matrix3D matrix = geometry->GetIndexToWorldTransform()->GetMatrix();
        const Point3D origin = geometry->GetOrigin();
        const unsigned long time = geometry->GetMTime();
        ModifiedCounter counter(geometry);
        std::unique_ptr<kova::Operation> operation = make();
        geometry->ExecuteOperation(operation.get());
        // No notice at all, unlike the operation that does nothing, which is handled and does send
        // one.
        EXPECT_EQ(counter.events(), 0);
        EXPECT_EQ(geometry->GetMTime(), time);
        EXPECT_EQ(geometry->GetIndexToWorldTransform()->GetMatrix(), matrix);
        EXPECT_EQ(geometry->GetOrigin(), origin);
    }
}

// Values that would make the mapping not a number are refused, and the geometry stays as it was.
TEST(BaseGeometry, NonFiniteAndNonPositiveValuesAreRefused) {
    const auto nanMatrix = [] {
        vtkNew<vtkMatrix4x4> matrix;
        matrix->SetElement(1, 2, nan);
        // The smart pointer takes a reference of its own before the local vtkNew gives up its one,
        // so the matrix outlives the lambda.
        return vtkSmartPointer<vtkMatrix4x4>(matrix.GetPointer());
    };
    struct Row {
        const char* name;
        std::function<void(Geometry3D&)> change;
    };
    const std::vector<Row> rows = {
        {"origin NaN", [](Geometry3D& g) { g.SetOrigin(P(0, nan, 0)); }},
        {"origin inf", [](Geometry3D& g) { g.SetOrigin(P(0, 0, -inf)); }},
        {"spacing NaN", [](Geometry3D& g) { g.SetSpacing(V(nan, 1, 1)); }},
        {"spacing inf", [](Geometry3D& g) { g.SetSpacing(V(1, inf, 1), true); }},
        {"spacing 0", [](Geometry3D& g) { g.SetSpacing(V(1, 1, 0)); }},
        {"spacing negative", [](Geometry3D& g) { g.SetSpacing(V(-1, 1, 1)); }},
        {"bounds NaN",
         [](Geometry3D& g) {
             // Only one maximum is NaN, so all six values have to be looked at, not just the
             // first.
             const float bounds[6] = {0, nan, 0, 1, 0, 1};
             g.SetBounds(BaseGeometry::BoundsArrayType(bounds));
         }},
        {"float bounds inf",
         [](Geometry3D& g) {
             const double bounds[6] = {0, 1, 0, 1, 0, std::numeric_limits<double>::infinity()};
             g.SetFloatBounds(bounds);
         }},
        {"float bounds beyond float",
         [](Geometry3D& g) {
             // 1e300 is finite as a double but beyond the largest float, about 3.4e38, so it would
             // turn into infinity when stored. A check on the double alone would miss it.
             const double bounds[6] = {0, 1e300, 0, 1, 0, 1};
             g.SetFloatBounds(bounds);
         }},
        {"transform with a NaN element",
         [](Geometry3D& g) {
             AffineTransform3D::Pointer transform = AffineTransform3D::New();
             Matrix3D matrix;
             matrix.SetIdentity();
             // An element off the diagonal: neither the spacing in x and y nor the origin shows
             // it, so the whole matrix has to be checked.
             matrix[2][1] = nan;
             transform->SetMatrix(matrix);
             g.SetIndexToWorldTransform(transform);
         }},
        {"transform with an infinite offset",
         [](Geometry3D& g) {
             AffineTransform3D::Pointer transform = AffineTransform3D::New();
             AffineTransform3D::OffsetType offset;
             offset.Fill(inf);
             transform->SetOffset(offset);
             g.SetIndexToWorldTransform(transform);
         }},
        {"no transform", [](Geometry3D& g) { g.SetIndexToWorldTransform(nullptr); }},
        {"VTK matrix with a NaN element",
         [&](Geometry3D& g) { g.SetIndexToWorldTransformByVtkMatrix(nanMatrix()); }},
        {"VTK transform with a NaN element",
         [&](Geometry3D& g) {
             vtkNew<vtkTransform> transform;
             // The NaN reaches the geometry through a transform this time, so the second VTK
             // setter needs the same refusal as the first.
             transform->SetMatrix(nanMatrix());
             g.SetVtkMatrixDeepCopy(transform);
         }},
        {"extent in mm NaN", [](Geometry3D& g) { g.SetExtentInMM(0, nan); }},
        {"extent in mm 0", [](Geometry3D& g) { g.SetExtentInMM(0, 0); }},
        {"move by NaN",
         [](Geometry3D& g) {
             kova::PointOperation move(300, P(nan, 0, 0));
             g.ExecuteOperation(&move);
         }},
        {"rotate by an infinite angle",
         [](Geometry3D& g) {
             // The sine and cosine of an infinite angle are NaN, so the matrix would be spoilt
             // although each value stored in the record passes a test for NaN.
             kova::RotationOperation rotate(1200, P(0, 0, 0), V(0, 0, 1), inf);
             g.ExecuteOperation(&rotate);
         }},
        {"apply a NaN matrix",
         [&](Geometry3D& g) {
             kova::ApplyTransformMatrixOperation apply(1203, nanMatrix(), P(0, 0, 0));
             g.ExecuteOperation(&apply);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Geometry3D::Pointer geometry = obliqueGeometry();
        // Kept to compare the object's identity: a refused call may not even exchange the
        // transform for an equal one.
        const AffineTransform3D* transform = geometry->GetIndexToWorldTransform();
        const Matrix3D matrix = transform->GetMatrix();
        const Point3D origin = geometry->GetOrigin();
        const BaseGeometry::BoundsArrayType bounds = geometry->GetBounds();
        const unsigned long time = geometry->GetMTime();
        vtkNew<vtkMatrix4x4> vtkBefore;
        // GetVtkMatrix hands out the geometry's live matrix, so the state before the call has to
        // be copied out.
        vtkBefore->DeepCopy(geometry->GetVtkMatrix());
        ModifiedCounter counter(geometry);

        // Every refusal is an exception, and the checks after it show that it comes before the
        // first write: transform, bounds, time and VTK matrix are all as they were.
        EXPECT_EQ(ThrownBy([&] { row.change(*geometry); }).className, "ClassName");

        EXPECT_EQ(geometry->GetIndexToWorldTransform(), transform);
        EXPECT_EQ(geometry->GetIndexToWorldTransform()->GetMatrix(), matrix);
        EXPECT_EQ(geometry->GetOrigin(), origin);
        EXPECT_EQ(geometry->GetBounds(), bounds);
        EXPECT_EQ(geometry->GetMTime(), time);
        EXPECT_EQ(counter.events(), 0);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(geometry->GetVtkMatrix()->GetElement(r, c), vtkBefore->GetElement(r, c));
    }
}

TEST(BaseGeometry, ScaleOfAnAxisWithoutLengthIsRefused) {
    Geometry3D::Pointer geometry = Geometry3D::New();
    AffineTransform3D::Pointer flat = AffineTransform3D::New();
    Matrix3D matrix;
    matrix.SetIdentity();
    // The z column has length 0. The setter takes it, as all values are finite, but no factor can
    // give such a column a length again, and scaling by its length would divide by zero.
    matrix[2][2] = 0;
    flat->SetMatrix(matrix);
    geometry->SetIndexToWorldTransform(flat);
    // A value of 1 asks for a factor of 2 in z, the very axis that has no length.
    kova::PointOperation scale(1100, P(0, 0, 1));
    EXPECT_EQ(ThrownBy([&] { geometry->ExecuteOperation(&scale); }).className, "ClassName");
    // The exception comes before anything is stored.
    EXPECT_EQ(geometry->GetIndexToWorldTransform()->GetMatrix(), matrix);
}

TEST(BaseGeometry, NamesHierarchyAndClone) {
    Geometry3D::Pointer geometry = obliqueGeometry();
    // Values other than the defaults, so a clone that forgot to copy them would show 0 and false.
    geometry->SetFrameOfReferenceID(12);
    geometry->ImageGeometryOn();
    EXPECT_STREQ(geometry->GetNameOfClass(), "Geometry3D");
    EXPECT_EQ(geometry->GetClassHierarchy(),
              (std::vector<std::string>{"Geometry3D", "BaseGeometry", "Object"}));
    EXPECT_EQ(dynamic_cast<Geometry3D*>(geometry->CreateAnother().GetPointer()) != nullptr, true);

    Point3D index;
    // Converts once before cloning, so the source already holds a cached inverse when the clone is
    // made.
    geometry->WorldToIndex(P(0, 0, 0), index);
    Geometry3D::Pointer clone = geometry->Clone();
    ASSERT_TRUE(clone);
    EXPECT_NE(clone.GetPointer(), geometry.GetPointer());
    // The clone needs a transform object of its own; with a shared one, Initialize on either
    // geometry would reset both.
    EXPECT_NE(clone->GetIndexToWorldTransform(), geometry->GetIndexToWorldTransform());
    EXPECT_EQ(clone->GetIndexToWorldTransform()->GetMatrix(),
              geometry->GetIndexToWorldTransform()->GetMatrix());
    EXPECT_EQ(clone->GetOrigin(), geometry->GetOrigin());
    EXPECT_EQ(clone->GetBounds(), geometry->GetBounds());
    EXPECT_EQ(clone->GetFrameOfReferenceID(), 12u);
    EXPECT_TRUE(clone->GetImageGeometry());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(clone->GetVtkMatrix()->GetElement(r, c), geometry->GetVtkMatrix()->GetElement(r, c));
    // The clone converts with an inverse of its own, and changes to it leave the source alone.
    Point3D cloneIndex;
    clone->WorldToIndex(P(0, 0, 0), cloneIndex);
    EXPECT_TRUE(Near3(cloneIndex, index, 1e-5));
    // Moves only the clone. The source must keep its origin, which it would lose if any part of
    // the transform were still shared.
    clone->SetOrigin(P(1, 1, 1));
    EXPECT_FALSE(geometry->GetOrigin() == clone->GetOrigin());

    const BaseGeometry* base = geometry;
    // Called through the base class the result is typed as BaseGeometry, but the object made is
    // still a full Geometry3D.
    BaseGeometry::Pointer asBase = base->Clone();
    EXPECT_TRUE(dynamic_cast<Geometry3D*>(asBase.GetPointer()));
}

} // namespace
