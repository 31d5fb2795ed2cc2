// Tests of kova::PlaneGeometryDataToSurfaceFilter: the plane's own quad in its index frame or in the
// world, the cut through a box with its texture coordinates, and the runs that keep the last mesh.
#include "core-kova/kovaPlaneGeometryDataToSurfaceFilter.h"

#include "core-kova/kovaGeometryTesting.h"
#include "core-kova/kovaPlaneGeometryData.h"
#include "core-kova/kovaSurface.h"

#include <gtest/gtest.h>
#include <vtkCell.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <array>
#include <set>

namespace kova {
namespace {

using test::P;
using test::V;

using BoxType = PlaneGeometryDataToSurfaceFilter::BoundingBoxType;

BoxType::Pointer Box(std::array<float, 3> min, std::array<float, 3> max) {
    BoxType::Pointer box = BoxType::New();
    BoxType::PointsContainer::Pointer points = BoxType::PointsContainer::New();
    BoxType::PointType a, b;
    for (int i = 0; i < 3; ++i)
        a[i] = min[size_t(i)], b[i] = max[size_t(i)];
    points->InsertElement(0, a);
    points->InsertElement(1, b);
    box->SetPoints(points);
    box->ComputeBoundingBox();
    return box;
}

// An axial plane of width × height index units of the given spacing at `origin`.
PlaneGeometryData::Pointer Plane(float width, float height, Vector3D spacing, Point3D origin) {
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->InitializeStandardPlane(width, height, spacing);
    plane->SetOrigin(origin);
    PlaneGeometryData::Pointer data = PlaneGeometryData::New();
    data->SetPlaneGeometry(plane);
    return data;
}

std::set<std::array<double, 3>> PointsOf(vtkPolyData* mesh) {
    std::set<std::array<double, 3>> points;
    for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
        double p[3];
        mesh->GetPoint(i, p);
        points.insert(
            {std::round(p[0] * 1000) / 1000, std::round(p[1] * 1000) / 1000, std::round(p[2] * 1000) / 1000});
    }
    return points;
}

struct PlaneToSurface : ::testing::Test {
    PlaneGeometryDataToSurfaceFilter::Pointer filter = PlaneGeometryDataToSurfaceFilter::New();
    vtkPolyData* Run() {
        filter->Update();
        return filter->GetOutput()->GetVtkPolyData(0);
    }
};

TEST_F(PlaneToSurface, PlacedByGeometryIsOneQuadInIndexUnitsAndCarriesThePlaneTransform) {
    PlaneGeometryData::Pointer data = Plane(256, 128, V(2, 3, 1), P(10, 20, 30));
    filter->SetInput(data);
    filter->SetXResolution(50);
    filter->SetYResolution(50);
    filter->PlaceByGeometryOn();
    vtkPolyData* mesh = Run();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetNumberOfCells(), 1);
    EXPECT_EQ(mesh->GetNumberOfPoints(), 4);
    const std::set<std::array<double, 3>> expected{{0, 0, 0}, {256, 0, 0}, {0, 128, 0}, {256, 128, 0}};
    EXPECT_EQ(PointsOf(mesh), expected);
    ASSERT_NE(mesh->GetPointData()->GetNormals(), nullptr);

    const AffineTransform3D* placed =
        filter->GetOutput()->GetTimeGeometry()->GetGeometryForTimeStep(0)->GetIndexToWorldTransform();
    const AffineTransform3D* own = data->GetPlaneGeometry()->GetIndexToWorldTransform();
    for (unsigned r = 0; r < 3; ++r) {
        EXPECT_FLOAT_EQ(placed->GetOffset()[r], own->GetOffset()[r]);
        for (unsigned c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(placed->GetMatrix()[r][c], own->GetMatrix()[r][c]);
    }
    EXPECT_FLOAT_EQ(placed->GetOffset()[1], 20.0f);
}

TEST_F(PlaneToSurface, NotPlacedLiesAtTheWorldCornersOfThePlane) {
    filter->SetInput(Plane(256, 128, V(2, 3, 1), P(10, 20, 30)));
    vtkPolyData* mesh = Run();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetNumberOfCells(), 1);
    // 256 units of 2 mm along x, 128 of 3 mm along y.
    const std::set<std::array<double, 3>> expected{
        {10, 20, 30}, {522, 20, 30}, {10, 404, 30}, {522, 404, 30}};
    EXPECT_EQ(PointsOf(mesh), expected);
}

TEST_F(PlaneToSurface, SquareCutIsTriangulatedWithTextureCoordinatesSpanningIt) {
    filter->SetInput(Plane(10, 10, V(1, 1, 1), P(0, 0, 5)));
    filter->PlaceByGeometryOn();
    filter->SetBoundingBox(Box({0, 0, 0}, {10, 10, 10}));
    EXPECT_TRUE(filter->GetUseBoundingBox());
    vtkPolyData* mesh = Run();
    ASSERT_NE(mesh, nullptr);
    ASSERT_GE(mesh->GetNumberOfCells(), 2);
    for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c)
        EXPECT_EQ(mesh->GetCell(c)->GetNumberOfPoints(), 3) << "cell " << c;
    double bounds[6];
    mesh->GetBounds(bounds);
    const double expected[6] = {0, 10, 0, 10, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(bounds[i], expected[i], 1e-4) << i;

    vtkDataArray* tcoords = mesh->GetPointData()->GetTCoords();
    ASSERT_NE(tcoords, nullptr);
    int corners = 0;
    for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
        double p[3];
        mesh->GetPoint(i, p);
        const double* t = tcoords->GetTuple2(i);
        // Independent of the filter: s and t run linearly over the square.
        EXPECT_NEAR(t[0], p[0] / 10, 1e-5);
        EXPECT_NEAR(t[1], p[1] / 10, 1e-5);
        if ((std::abs(p[0]) < 1e-4 && std::abs(p[1]) < 1e-4) ||
            (std::abs(p[0] - 10) < 1e-4 && std::abs(p[1] - 10) < 1e-4))
            ++corners;
    }
    EXPECT_EQ(corners, 2);
}

// Runs that cannot build a mesh leave the previous one as it was.
TEST_F(PlaneToSurface, RunsWithoutACutKeepThePreviousMesh) {
    struct Case {
        const char* name;
        std::function<void(PlaneGeometryDataToSurfaceFilter&)> change;
    };
    const Case cases[] = {
        {"plane misses the box",
         [](PlaneGeometryDataToSurfaceFilter& f) { f.SetInput(Plane(10, 10, V(1, 1, 1), P(0, 0, 50))); }},
        {"zero box",
         [](PlaneGeometryDataToSurfaceFilter& f) {
             f.SetBoundingBox(Box({3, 3, 3}, {3, 3, 3}));
             f.Modified();
         }},
        {"no box",
         [](PlaneGeometryDataToSurfaceFilter& f) {
             f.SetBoundingBox(nullptr);
             f.Modified();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        filter = PlaneGeometryDataToSurfaceFilter::New();
        filter->PlaceByGeometryOn();
        filter->SetInput(Plane(10, 10, V(1, 1, 1), P(0, 0, 5)));
        filter->SetBoundingBox(Box({0, 0, 0}, {10, 10, 10}));
        vtkPolyData* first = Run();
        ASSERT_NE(first, nullptr);
        const auto points = PointsOf(first);
        const vtkMTimeType stamp = first->GetMTime();
        c.change(*filter);
        vtkPolyData* after = Run();
        ASSERT_EQ(after, first);
        EXPECT_EQ(after->GetMTime(), stamp);
        EXPECT_EQ(PointsOf(after), points);
    }
}

TEST_F(PlaneToSurface, AnotherBoxWhileCuttingRebuildsNothingUntilModified) {
    filter->PlaceByGeometryOn();
    filter->SetInput(Plane(20, 20, V(1, 1, 1), P(0, 0, 5)));
    filter->SetBoundingBox(Box({0, 0, 0}, {10, 10, 10}));
    double bounds[6];
    Run()->GetBounds(bounds);
    EXPECT_NEAR(bounds[1], 10, 1e-4);

    const itk::ModifiedTimeType before = filter->GetMTime();
    filter->SetBoundingBox(Box({0, 0, 0}, {20, 20, 20}));
    EXPECT_EQ(filter->GetMTime(), before);
    Run()->GetBounds(bounds);
    EXPECT_NEAR(bounds[1], 10, 1e-4);

    filter->Modified();
    Run()->GetBounds(bounds);
    EXPECT_NEAR(bounds[1], 20, 1e-4);
}

TEST_F(PlaneToSurface, SettersNotifyOnlyOnChange) {
    struct Case {
        const char* name;
        std::function<void(bool)> set;
    };
    PlaneGeometryDataToSurfaceFilter* f = filter;
    const Case cases[] = {
        {"UseGeometryParametricBounds", [f](bool v) { f->SetUseGeometryParametricBounds(v); }},
        {"XResolution", [f](bool v) { f->SetXResolution(v ? 10 : 11); }},
        {"YResolution", [f](bool v) { f->SetYResolution(v ? 10 : 11); }},
        {"PlaceByGeometry", [f](bool v) { f->SetPlaceByGeometry(!v); }},
        {"UseBoundingBox", [f](bool v) { f->SetUseBoundingBox(!v); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = filter->GetMTime();
        c.set(true); // the value at construction
        EXPECT_EQ(filter->GetMTime(), before);
        c.set(false);
        EXPECT_GT(filter->GetMTime(), before);
        c.set(true);
    }
}

} // namespace
} // namespace kova
