// kova::PlaneGeometry: the new plane, standard planes of an image geometry (checked against the
// voxel centres and faces of the volume), planes from vectors and from a normal, the 2D mapping,
// projection, signed distance, the intersection line, resizing in units, the orient operation, the
// refusal of axes that span no plane, the deprecated forms' log lines, and cloning.
#include "core-kova/kovaPlaneGeometry.h"

#include "core-kova/kovaOperation.h"
#include "kovaGeometryTesting.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using kova::AffineTransform3D;
using kova::BaseGeometry;
using kova::Geometry3D;
using kova::Matrix3D;
using kova::PlaneGeometry;
using kova::Point2D;
using kova::Point3D;
using kova::Vector2D;
using kova::Vector3D;
using kova::test::BoundsAre;
using kova::test::Column;
using kova::test::ItkError;
using kova::test::ModifiedCounter;
using kova::test::Near2;
using kova::test::Near3;
using kova::test::P;
using kova::test::P2;
using kova::test::ThrownBy;
using kova::test::V;
using kova::test::V2;

// The world corners of a plane's rectangle, rounded to 1e-3 so they compare as a set.
std::set<std::tuple<long, long, long>> rectangleCorners(const BaseGeometry& plane) {
    const BaseGeometry::BoundsArrayType bounds = plane.GetBounds();
    std::set<std::tuple<long, long, long>> corners;
    for (float x : {bounds[0], bounds[1]})
        for (float y : {bounds[2], bounds[3]}) {
            Point3D world;
            plane.IndexToWorld(P(x, y, 0), world);
            corners.emplace(std::lround(world[0] * 1000), std::lround(world[1] * 1000),
                            std::lround(world[2] * 1000));
        }
    return corners;
}

TEST(PlaneGeometry, NewPlaneIsTheUnitSquare) {
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    EXPECT_TRUE(BoundsAre(*plane, {0, 1, 0, 1, 0, 1}));
    EXPECT_TRUE(plane->GetIndexToWorldTransform()->GetMatrix().GetVnlMatrix().is_identity());
    EXPECT_TRUE(Near3(plane->GetOrigin(), P(0, 0, 0), 0));
    EXPECT_EQ(plane->GetScaleFactorMMPerUnitX(), 1.0f);
    EXPECT_EQ(plane->GetScaleFactorMMPerUnitY(), 1.0f);
    EXPECT_FALSE(plane->HasReferenceGeometry());
    EXPECT_EQ(plane->GetReferenceGeometry(), nullptr);
    EXPECT_TRUE(Near3(plane->GetNormal(), V(0, 0, 1), 0));
    EXPECT_TRUE(Near3(plane->GetNormalVnl(), V(0, 0, 1), 0));
}

// Standard planes of the 512 × 512 × 100 image of 0.5 × 0.5 × 2 mm.
TEST(PlaneGeometry, StandardPlanesOfAnImageGeometry) {
    Geometry3D::Pointer image = kova::test::ImageGeometry512();
    struct Row {
        const char* name;
        bool top;
        PlaneGeometry::PlaneOrientation orientation;
        bool frontside;
        Vector3D right;
        Vector3D down;
        Vector3D normal;
        Point3D origin;
        float width;
        float height;
    };
    const std::vector<Row> rows = {
        // Half a voxel out in-plane, through the centre of the first slice (z 0).
        {"axial, top", true, PlaneGeometry::Axial, true, V(0.5, 0, 0), V(0, 0.5, 0), V(0, 0, 2),
         P(-0.25, -0.25, 0), 512, 512},
        // Through the centre of the last slice: 2 × (100 − 0.5) − 1.
        {"axial, bottom", false, PlaneGeometry::Axial, true, V(0.5, 0, 0), V(0, 0.5, 0), V(0, 0, 2),
         P(-0.25, -0.25, 198), 512, 512},
        // Starts at index x = width and runs towards −x; down is +z of the frame.
        {"frontal, back side", true, PlaneGeometry::Frontal, false, V(-0.5, 0, 0), V(0, 0, 2), V(0, 0.5, 0),
         P(255.75, 0, -1), 512, 100},
        {"sagittal, top", true, PlaneGeometry::Sagittal, true, V(0, 0.5, 0), V(0, 0, 2), V(0.5, 0, 0),
         P(0, -0.25, -1), 512, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PlaneGeometry::Pointer plane = PlaneGeometry::New();
        plane->InitializeStandardPlane(image, row.top, row.orientation, row.frontside, false);
        EXPECT_TRUE(Near3(Column(*plane, 0), row.right, 1e-6));
        EXPECT_TRUE(Near3(Column(*plane, 1), row.down, 1e-6));
        EXPECT_TRUE(Near3(plane->GetNormal(), row.normal, 1e-6));
        EXPECT_TRUE(Near3(plane->GetOrigin(), row.origin, 1e-4));
        EXPECT_TRUE(BoundsAre(*plane, {0, row.width, 0, row.height, 0, 1}));
        EXPECT_EQ(plane->GetReferenceGeometry(), image.GetPointer());
        EXPECT_NEAR(plane->GetScaleFactorMMPerUnitX(), 0.5, 1e-6);
        // The plane covers the volume's face in that direction exactly (voxel edges).
        EXPECT_NEAR(plane->GetExtentInMM(0),
                    image->GetExtentInMM(row.orientation == PlaneGeometry::Sagittal ? 1 : 0), 1e-3);
    }
}

// For every variant in the identity frame: the rectangle is the box's face at z, the front plane
// runs along +width and +height, "rotated" turns it half a turn in-plane and the back side mirrors
// the right direction.
TEST(PlaneGeometry, StandardPlaneVariantsCoverTheSameFace) {
    const float W = 4, H = 3, z = 2;
    for (const auto orientation : {PlaneGeometry::Axial, PlaneGeometry::Sagittal, PlaneGeometry::Frontal}) {
        const unsigned int widthAxis = orientation == PlaneGeometry::Sagittal ? 1 : 0;
        const unsigned int heightAxis = orientation == PlaneGeometry::Axial ? 1 : 2;
        const unsigned int normalAxis = 3 - widthAxis - heightAxis;
        std::set<std::tuple<long, long, long>> face;
        for (float w : {0.0f, W})
            for (float h : {0.0f, H}) {
                float p[3];
                p[widthAxis] = w;
                p[heightAxis] = h;
                p[normalAxis] = z;
                face.emplace(std::lround(p[0] * 1000), std::lround(p[1] * 1000), std::lround(p[2] * 1000));
            }
        Vector3D widthDirection = V(0, 0, 0);
        widthDirection[widthAxis] = 1;
        Vector3D heightDirection = V(0, 0, 0);
        heightDirection[heightAxis] = 1;
        for (bool frontside : {true, false})
            for (bool rotated : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "orientation " << orientation << ", frontside "
                                                  << frontside << ", rotated " << rotated);
                PlaneGeometry::Pointer plane = PlaneGeometry::New();
                plane->InitializeStandardPlane(W, H, nullptr, orientation, z, frontside, rotated);
                EXPECT_EQ(rectangleCorners(*plane), face);
                const float rightSign = (frontside ? 1.0f : -1.0f) * (rotated ? -1.0f : 1.0f);
                const float downSign = rotated ? -1.0f : 1.0f;
                EXPECT_TRUE(Near3(Column(*plane, 0), widthDirection * rightSign, 1e-6));
                EXPECT_TRUE(Near3(Column(*plane, 1), heightDirection * downSign, 1e-6));
                EXPECT_TRUE(
                    Near3(plane->GetNormal(), kova::Cross(Column(*plane, 0), Column(*plane, 1)), 1e-6));
                EXPECT_FALSE(plane->HasReferenceGeometry());
            }
    }
}

TEST(PlaneGeometry, StandardPlaneInAFrameOfSpacing) {
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->InitializeStandardPlane(4, 3, V(2, 3, 4), PlaneGeometry::Axial, 1);
    EXPECT_TRUE(Near3(Column(*plane, 0), V(2, 0, 0), 0));
    EXPECT_TRUE(Near3(Column(*plane, 1), V(0, 3, 0), 0));
    EXPECT_TRUE(Near3(plane->GetNormal(), V(0, 0, 4), 0));
    EXPECT_TRUE(Near3(plane->GetOrigin(), P(0, 0, 4), 0));
    EXPECT_TRUE(BoundsAre(*plane, {0, 4, 0, 3, 0, 1}));
    EXPECT_EQ(plane->GetScaleFactorMMPerUnitY(), 3.0f);
}

TEST(PlaneGeometry, UnknownOrientationThrowsAndChangesNothing) {
    Geometry3D::Pointer image = kova::test::ImageGeometry512();
    const auto bad = static_cast<PlaneGeometry::PlaneOrientation>(3);
    const std::vector<std::pair<const char*, std::function<void(PlaneGeometry&)>>> calls = {
        {"reference and z",
         [&](PlaneGeometry& p) { p.InitializeStandardPlane(image, bad, 0.0f, true, false); }},
        {"reference and top",
         [&](PlaneGeometry& p) { p.InitializeStandardPlane(image, true, bad, true, false); }},
        {"frame", [](PlaneGeometry& p) { p.InitializeStandardPlane(4, 4, nullptr, bad); }},
        {"spacing", [](PlaneGeometry& p) { p.InitializeStandardPlane(4, 4, V(1, 1, 1), bad); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        PlaneGeometry::Pointer plane = PlaneGeometry::New();
        plane->SetOrigin(P(1, 2, 3));
        const unsigned long time = plane->GetMTime();
        const kova::test::Thrown thrown = ThrownBy([&] { call(*plane); });
        EXPECT_EQ(thrown.className, "ExceptionObject");
        EXPECT_EQ(thrown.description, ItkError(plane, "unknown PlaneOrientation"));
        EXPECT_EQ(thrown.location, "unknown");
        EXPECT_EQ(plane->GetMTime(), time);
        EXPECT_FALSE(plane->HasReferenceGeometry());
        EXPECT_TRUE(Near3(plane->GetOrigin(), P(1, 2, 3), 0));
    }
}

TEST(PlaneGeometry, InitializePlaneFromANormal) {
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->InitializePlane(P(5, 6, 7), V(0, 0, 1));
    EXPECT_TRUE(Near3(Column(*plane, 0), V(0, 1, 0), 0));
    EXPECT_TRUE(Near3(Column(*plane, 1), V(-1, 0, 0), 0));
    EXPECT_TRUE(Near3(plane->GetNormal(), V(0, 0, 1), 0));
    EXPECT_TRUE(BoundsAre(*plane, {0, 1, 0, 1, 0, 1}));
    EXPECT_TRUE(Near3(plane->GetOrigin(), P(5, 6, 7), 0));

    plane->InitializePlane(P(0, 0, 0), V(0, 1, 0));
    EXPECT_TRUE(Near3(Column(*plane, 0), V(1, 0, 0), 0));
    EXPECT_TRUE(Near3(Column(*plane, 1), V(0, 0, -1), 0));
    EXPECT_TRUE(Near3(plane->GetNormal(), V(0, 1, 0), 0));

    // An oblique normal of any length gives orthonormal axes around it.
    plane->InitializePlane(P(1, 1, 1), V(2, 3, 6));
    EXPECT_TRUE(Near3(plane->GetNormal(), V(2.0f / 7, 3.0f / 7, 6.0f / 7), 1e-6));
    EXPECT_NEAR(kova::Dot(Column(*plane, 0), Column(*plane, 1)), 0, 1e-6);
    EXPECT_NEAR(plane->GetScaleFactorMMPerUnitX(), 1, 1e-6);
    EXPECT_NEAR(plane->GetScaleFactorMMPerUnitY(), 1, 1e-6);
    EXPECT_NEAR(plane->SignedDistance(P(1, 1, 1) + V(2, 3, 6)), 7, 1e-5);
}

TEST(PlaneGeometry, VectorFormsNormaliseAndScale) {
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->SetOrigin(P(9, 9, 9));
    const Vector3D spacing = V(2, 3, 5);
    plane->InitializeStandardPlane(10, 20, V(0, 4, 0), V(0, 0, -8), &spacing);
    EXPECT_TRUE(Near3(Column(*plane, 0), V(0, 2, 0), 0));
    EXPECT_TRUE(Near3(Column(*plane, 1), V(0, 0, -3), 0));
    EXPECT_TRUE(Near3(plane->GetNormal(), V(-5, 0, 0), 0));
    EXPECT_TRUE(BoundsAre(*plane, {0, 10, 0, 20, 0, 1}));
    EXPECT_TRUE(Near3(plane->GetOrigin(), P(9, 9, 9), 0));

    // Without a size the vectors' lengths are width and height; the framework's vectors work alike.
    plane->InitializeStandardPlane(qen::Float3(3, 0, 0), qen::Float3(0, 4, 0));
    EXPECT_TRUE(BoundsAre(*plane, {0, 3, 0, 4, 0, 1}));
    EXPECT_TRUE(Near3(Column(*plane, 0), V(1, 0, 0), 0));
    EXPECT_TRUE(Near3(plane->GetNormal(), V(0, 0, 1), 0));
    plane->InitializeStandardPlane(7, 8, qen::Float3(0, 1, 0), qen::Float3(1, 0, 0));
    EXPECT_TRUE(BoundsAre(*plane, {0, 7, 0, 8, 0, 1}));
    EXPECT_TRUE(Near3(plane->GetNormal(), V(0, 0, -1), 0));
}

TEST(PlaneGeometry, ThirdColumnIsKeptNormal) {
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    AffineTransform3D::Pointer transform = AffineTransform3D::New();
    Matrix3D matrix;
    matrix.SetIdentity();
    matrix[0][0] = 2;
    matrix[0][2] = 3; // an oblique third column of length 5
    matrix[2][2] = 4;
    transform->SetMatrix(matrix);
    plane->SetIndexToWorldTransform(transform);
    EXPECT_TRUE(Near3(plane->GetNormal(), V(0, 0, 5), 1e-6));
    EXPECT_EQ(plane->GetScaleFactorMMPerUnitX(), 2.0f);

    matrix[0][2] = 0;
    matrix[2][2] = 0; // no third column: thickness 1
    transform->SetMatrix(matrix);
    plane->SetIndexToWorldTransform(transform);
    EXPECT_TRUE(Near3(plane->GetNormal(), V(0, 0, 1), 0));

    plane->SetMatrixByVectors(V(0, 2, 0), V(-3, 0, 0), 4);
    EXPECT_TRUE(Near3(plane->GetNormal(), V(0, 0, 4), 0));
    EXPECT_TRUE(Near3(Column(*plane, 1), V(-3, 0, 0), 0));
}

TEST(PlaneGeometry, TwoDimensionalUnitsAndMillimetres) {
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->InitializeStandardPlane(100, 50, V(0.5, 0.25, 1));
    Point2D mm;
    plane->IndexToWorld(P2(10, 10), mm);
    EXPECT_TRUE(Near2(mm, P2(5, 2.5), 0));
    Point2D units;
    plane->WorldToIndex(mm, units);
    EXPECT_TRUE(Near2(units, P2(10, 10), 0));
    Vector2D vector;
    plane->IndexToWorld(V2(4, 4), vector);
    EXPECT_TRUE(Near2(vector, V2(2, 1), 0));
    plane->WorldToIndex(V2(2, 1), vector);
    EXPECT_TRUE(Near2(vector, V2(4, 4), 0));
}

TEST(PlaneGeometry, DeprecatedFormsLogWarnings) {
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->InitializeStandardPlane(10, 10, V(2, 2, 2));
    struct Row {
        const char* text;
        std::function<void()> call;
    };
    Vector2D out2;
    Vector3D out3;
    const std::vector<Row> rows = {
        {"[WARNING] Warning! Call of the deprecated function PlaneGeometry::IndexToWorld(point, vec, vec). "
         "Use "
         "PlaneGeometry::IndexToWorld(vec, vec) instead!",
         [&] {
             plane->IndexToWorld(P2(0, 0), V2(1, 1), out2);
             EXPECT_TRUE(Near2(out2, V2(2, 2), 0));
         }},
        {"[WARNING] Warning! Call of the deprecated function PlaneGeometry::WorldToIndex(point, vec, vec). "
         "Use "
         "PlaneGeometry::WorldToIndex(vec, vec) instead!",
         [&] {
             plane->WorldToIndex(P2(0, 0), V2(2, 2), out2);
             EXPECT_TRUE(Near2(out2, V2(1, 1), 0));
         }},
        {"[WARNING] Deprecated function! Call Project(vec3D,vec3D) instead.",
         [&] {
             // The answer is about the point: inside the box here, outside below.
             EXPECT_TRUE(plane->Project(P(1, 1, 1), V(3, 4, 5), out3));
             EXPECT_TRUE(Near3(out3, V(3, 4, 0), 1e-6));
             EXPECT_FALSE(plane->Project(P(1, 1, -1), V(3, 4, 5), out3));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        qen::test::LogCapture log;
        row.call();
        EXPECT_NE(log.text().find(row.text), std::string::npos) << log.text();
    }
    qen::test::LogCapture log;
    plane->Project(P(1, 1, 1), V(3, 4, 5), out3);
    EXPECT_NE(log.text().find("BaseGeometry::BackTransform(point, vec, vec)"), std::string::npos);
}

TEST(PlaneGeometry, MapProjectAndDistance) {
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->InitializeStandardPlane(10, 10, V(2, 2, 1), PlaneGeometry::Axial, 3); // z = 3, 20 × 20 mm
    Point2D mapped;
    EXPECT_TRUE(plane->Map(P(4, 6, 3), mapped));
    EXPECT_TRUE(Near2(mapped, P2(4, 6), 1e-6));
    // Off the plane but over it: the z distance does not matter.
    EXPECT_TRUE(plane->Map(P(20, 20, 50), mapped));
    // Outside the rectangle: false, but the result is still filled.
    EXPECT_FALSE(plane->Map(P(30, -2, 3), mapped));
    EXPECT_TRUE(Near2(mapped, P2(30, -2), 1e-6));

    Point3D world;
    plane->Map(P2(4, 6), world);
    EXPECT_TRUE(Near3(world, P(4, 6, 3), 1e-6));

    Vector2D vector;
    EXPECT_TRUE(plane->Map(P(1, 1, 3), V(2, 3, 9), vector));
    EXPECT_TRUE(Near2(vector, V2(2, 3), 1e-6));
    EXPECT_FALSE(plane->Map(P(19, 1, 3), V(2, 3, 9), vector));
    Vector3D untouched = V(7, 7, 7);
    plane->Map(P2(0, 0), V2(1, 1), untouched);
    EXPECT_TRUE(Near3(untouched, V(7, 7, 7), 0));

    // A point 5 above the plane moves 5 down along the normal.
    Point3D projected;
    EXPECT_TRUE(plane->Project(P(4, 6, 8), projected));
    EXPECT_TRUE(Near3(projected, P(4, 6, 3), 1e-6));
    EXPECT_FALSE(plane->Project(P(-4, 6, 8), projected));
    Vector3D projectedVector;
    EXPECT_TRUE(plane->Project(V(1, 2, 3), projectedVector));
    EXPECT_TRUE(Near3(projectedVector, V(1, 2, 0), 1e-6));

    EXPECT_NEAR(plane->SignedDistance(P(4, 6, 8)), 5, 1e-6);
    EXPECT_NEAR(plane->SignedDistance(P(100, -6, 1)), -2, 1e-6);
    EXPECT_TRUE(plane->IsAbove(P(0, 0, 3.5)));
    EXPECT_FALSE(plane->IsAbove(P(0, 0, 3)));
    EXPECT_FALSE(plane->IsAbove(P(0, 0, 2)));
    EXPECT_TRUE(plane->IsAbove(P(0, 0, 3.5), true));
    EXPECT_FALSE(plane->IsAbove(P(0, 0, 2), true));
}

TEST(PlaneGeometry, IntersectionLines) {
    PlaneGeometry::Pointer axial = PlaneGeometry::New();
    axial->InitializePlane(P(0, 0, 0), V(0, 0, 1));
    PlaneGeometry::Pointer sagittal = PlaneGeometry::New();
    sagittal->InitializePlane(P(0, 0, 0), V(1, 0, 0));
    kova::Line<float, 3> line;
    ASSERT_TRUE(axial->IntersectionLine(sagittal, line));
    EXPECT_TRUE(Near3(line.GetDirection(), V(0, 1, 0), 1e-6));
    EXPECT_TRUE(Near3(line.GetPoint(), P(0, 0, 0), 1e-6));

    // Parallel and identical planes leave the line as it was.
    const kova::Line<float, 3> before(P(1, 2, 3), V(4, 5, 6));
    for (const Point3D& origin : {P(0, 0, 7), P(0, 0, 0)}) {
        PlaneGeometry::Pointer parallel = PlaneGeometry::New();
        parallel->InitializePlane(origin, V(0, 0, -3));
        kova::Line<float, 3> kept = before;
        EXPECT_FALSE(axial->IntersectionLine(parallel, kept));
        EXPECT_EQ(kept.GetPoint(), before.GetPoint());
        EXPECT_EQ(kept.GetDirection(), before.GetDirection());
    }

    // Two oblique planes away from the origin: the line lies in both, and its point is the one
    // nearest the world origin.
    PlaneGeometry::Pointer first = PlaneGeometry::New();
    first->InitializePlane(P(3, -1, 2), V(1, 2, 2));
    PlaneGeometry::Pointer second = PlaneGeometry::New();
    second->InitializePlane(P(-2, 5, 1), V(0, -3, 4));
    ASSERT_TRUE(first->IntersectionLine(second, line));
    for (float t : {0.0f, 10.0f, -25.0f}) {
        EXPECT_NEAR(first->SignedDistance(line.GetPoint(t)), 0, 1e-4);
        EXPECT_NEAR(second->SignedDistance(line.GetPoint(t)), 0, 1e-4);
    }
    EXPECT_NEAR(kova::Dot(line.GetPoint() - P(0, 0, 0), line.GetDirection()), 0, 1e-4);
    EXPECT_FALSE(first->IntersectionLine(nullptr, line));
}

TEST(PlaneGeometry, SizeInUnitsKeepsTheSizeInMillimetres) {
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->InitializeStandardPlane(512, 512, V(0.5, 0.5, 1));
    plane->SetSizeInUnits(256, 256);
    EXPECT_TRUE(BoundsAre(*plane, {0, 256, 0, 256, 0, 1}));
    EXPECT_NEAR(plane->GetExtentInMM(0), 256, 1e-4);
    EXPECT_NEAR(plane->GetExtentInMM(1), 256, 1e-4);
    EXPECT_NEAR(plane->GetScaleFactorMMPerUnitX(), 1, 1e-6);
    EXPECT_NEAR(plane->GetScaleFactorMMPerUnitY(), 1, 1e-6);

    plane->SetSizeInUnits(1024, 128);
    EXPECT_NEAR(plane->GetExtentInMM(0), 256, 1e-3);
    EXPECT_NEAR(plane->GetExtentInMM(1), 256, 1e-3);
    EXPECT_NEAR(plane->GetScaleFactorMMPerUnitX(), 0.25, 1e-6);
    EXPECT_NEAR(plane->GetScaleFactorMMPerUnitY(), 2, 1e-6);
}

TEST(PlaneGeometry, OperatorsEqualAndNotEqualAnswerFalse) {
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    PlaneGeometry::Pointer other = PlaneGeometry::New();
    EXPECT_FALSE(*plane == plane.GetPointer());
    EXPECT_FALSE(*plane == other.GetPointer());
    EXPECT_FALSE(*plane != other.GetPointer());
}

TEST(PlaneGeometry, OrientTurnsTheNormalOntoItsMirrorAboutZ) {
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->InitializeStandardPlane(10, 10, V(2, 2, 2));
    ModifiedCounter counter(plane);
    kova::PlaneOperation orient(kova::OpOrient, P(0, 0, 0), V(1, 0, 0));
    plane->ExecuteOperation(&orient);
    EXPECT_EQ(counter.events(), 1);
    EXPECT_TRUE(Near3(plane->GetNormal(), V(-1, 0, 0), 1e-6));
    EXPECT_TRUE(Near3(Column(*plane, 0), V(0, 0, 1), 1e-6));
    EXPECT_TRUE(Near3(plane->GetOrigin(), P(0, 0, 0), 1e-6));

    // A record of the wrong class is ignored; other codes go to the base geometry.
    kova::PointOperation wrong(kova::OpOrient, P(0, 0, 0));
    plane->ExecuteOperation(&wrong);
    EXPECT_EQ(counter.events(), 1);
    kova::PointOperation move(kova::OpMove, P(1, 2, 3));
    plane->ExecuteOperation(&move);
    EXPECT_EQ(counter.events(), 2);
    EXPECT_TRUE(Near3(plane->GetOrigin(), P(1, 2, 3), 1e-6));
}

// Axes that span no plane would give a matrix that is not a number: refused, plane unchanged.
TEST(PlaneGeometry, AxesThatSpanNoPlaneAreRefused) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        std::function<void(PlaneGeometry&)> change;
    };
    const std::vector<Row> rows = {
        {"parallel right and down", [](PlaneGeometry& p) { p.SetMatrixByVectors(V(1, 0, 0), V(-2, 0, 0)); }},
        {"zero down", [](PlaneGeometry& p) { p.SetMatrixByVectors(V(1, 0, 0), V(0, 0, 0)); }},
        {"vector form, parallel",
         [](PlaneGeometry& p) { p.InitializeStandardPlane(5, 5, V(1, 1, 0), V(2, 2, 0)); }},
        {"vector form, zero right",
         [](PlaneGeometry& p) { p.InitializeStandardPlane(V(0, 0, 0), V(0, 1, 0)); }},
        {"framework vectors, parallel",
         [](PlaneGeometry& p) { p.InitializeStandardPlane(qen::Float3(0, 0, 1), qen::Float3(0, 0, 3)); }},
        {"vector form, NaN", [](PlaneGeometry& p) { p.InitializeStandardPlane(V(nan, 1, 0), V(0, 1, 0)); }},
        {"vector form, spacing 0",
         [](PlaneGeometry& p) {
             const Vector3D spacing = V(1, 0, 1);
             p.InitializeStandardPlane(V(1, 0, 0), V(0, 1, 0), &spacing);
         }},
        {"zero normal", [](PlaneGeometry& p) { p.InitializePlane(P(1, 1, 1), V(0, 0, 0)); }},
        {"NaN origin", [](PlaneGeometry& p) { p.InitializePlane(P(nan, 1, 1), V(0, 0, 1)); }},
        {"transform with parallel columns",
         [](PlaneGeometry& p) {
             AffineTransform3D::Pointer transform = AffineTransform3D::New();
             Matrix3D matrix;
             matrix.SetIdentity();
             matrix[0][1] = 1;
             matrix[1][1] = 0;
             transform->SetMatrix(matrix);
             p.SetIndexToWorldTransform(transform);
         }},
        {"frame that flattens the plane",
         [](PlaneGeometry& p) {
             AffineTransform3D::Pointer transform = AffineTransform3D::New();
             Matrix3D matrix;
             matrix.SetIdentity();
             matrix[1][1] = 0;
             transform->SetMatrix(matrix);
             p.InitializeStandardPlane(5, 5, transform, PlaneGeometry::Axial);
         }},
        {"frame spacing 0", [](PlaneGeometry& p) { p.InitializeStandardPlane(5, 5, V(0, 1, 1)); }},
        {"size in units 0", [](PlaneGeometry& p) { p.SetSizeInUnits(0, 10); }},
        {"size in units NaN", [](PlaneGeometry& p) { p.SetSizeInUnits(10, nan); }},
        {"spacing 0", [](PlaneGeometry& p) { p.SetSpacing(V(1, 1, 0)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PlaneGeometry::Pointer plane = PlaneGeometry::New();
        plane->InitializeStandardPlane(10, 20, V(0, 1, 0), V(0, 0, 1));
        plane->SetOrigin(P(1, 2, 3));
        const Matrix3D matrix = plane->GetIndexToWorldTransform()->GetMatrix();
        const BaseGeometry::BoundsArrayType bounds = plane->GetBounds();
        const unsigned long time = plane->GetMTime();
        EXPECT_EQ(ThrownBy([&] { row.change(*plane); }).className, "ClassName");
        EXPECT_EQ(plane->GetIndexToWorldTransform()->GetMatrix(), matrix);
        EXPECT_EQ(plane->GetBounds(), bounds);
        EXPECT_TRUE(Near3(plane->GetOrigin(), P(1, 2, 3), 0));
        EXPECT_EQ(plane->GetMTime(), time);
    }
}

// Renderers read the reference geometry every frame, after its owner may have let go of it.
TEST(PlaneGeometry, ReferenceGeometryOutlivesItsOwner) {
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    {
        Geometry3D::Pointer image = kova::test::ImageGeometry512();
        plane->InitializeStandardPlane(image, PlaneGeometry::Axial, 0.5f);
        EXPECT_EQ(image->GetReferenceCount(), 2);
    }
    ASSERT_TRUE(plane->HasReferenceGeometry());
    EXPECT_EQ(plane->GetReferenceGeometry()->GetExtent(2), 100.0f);
    plane->SetReferenceGeometry(nullptr);
    EXPECT_FALSE(plane->HasReferenceGeometry());
}

TEST(PlaneGeometry, NamesHierarchyAndClone) {
    Geometry3D::Pointer image = kova::test::ImageGeometry512();
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->InitializeStandardPlane(image, true, PlaneGeometry::Frontal);
    EXPECT_STREQ(plane->GetNameOfClass(), "PlaneGeometry");
    EXPECT_EQ(plane->GetClassHierarchy(),
              (std::vector<std::string>{"PlaneGeometry", "BaseGeometry", "Object"}));

    PlaneGeometry::Pointer clone = plane->Clone();
    ASSERT_TRUE(clone);
    EXPECT_NE(clone->GetIndexToWorldTransform(), plane->GetIndexToWorldTransform());
    EXPECT_EQ(clone->GetIndexToWorldTransform()->GetMatrix(), plane->GetIndexToWorldTransform()->GetMatrix());
    EXPECT_EQ(clone->GetOrigin(), plane->GetOrigin());
    EXPECT_EQ(clone->GetBounds(), plane->GetBounds());
    EXPECT_EQ(clone->GetReferenceGeometry(), image.GetPointer());
    EXPECT_EQ(clone->GetScaleFactorMMPerUnitX(), plane->GetScaleFactorMMPerUnitX());
    EXPECT_EQ(clone->GetScaleFactorMMPerUnitY(), plane->GetScaleFactorMMPerUnitY());
    EXPECT_TRUE(dynamic_cast<PlaneGeometry*>(plane->CreateAnother().GetPointer()));
}

} // namespace
