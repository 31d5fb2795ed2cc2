// Cost of the geometry's hot paths against the stock calls they replace: world to index with the
// cached inverse against ITK's GetInverse + TransformPoint per point, index to world against
// vtkMatrix4x4::MultiplyPoint, planes made on demand, a stack through a volume, a time geometry of
// ten steps; the display mapping of a 2D view against the same mapping held in a vtkTransform and in
// a vtkMatrix4x4, a zoom with its refit, and a surface taking a new mesh. For the runs over 1 M points
// the time per iteration in milliseconds is the time per point in nanoseconds.
#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaProportionalTimeGeometry.h"
#include "core-kova/kovaSlicedGeometry3D.h"
#include "core-kova/kovaSurface.h"

#include <benchmark/benchmark.h>
#include <vtkCellArray.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>

#include <random>
#include <vector>

namespace {

using kova::AffineTransform3D;
using kova::Point3D;

constexpr int pointCount = 1000000;

std::vector<Point3D> randomPoints() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-500, 500);
    std::vector<Point3D> points(pointCount);
    for (Point3D& p : points)
        for (unsigned int i = 0; i < 3; ++i)
            p[i] = coordinate(random);
    return points;
}

// An oblique geometry: rotation, unequal spacing and an offset.
kova::Geometry3D::Pointer obliqueGeometry() {
    vtkNew<vtkTransform> vtk;
    vtk->Translate(10, -20, 5);
    vtk->RotateWXYZ(30, 1, 2, 3);
    vtk->Scale(0.5, 2.0, 3.0);
    kova::Geometry3D::Pointer geometry = kova::Geometry3D::New();
    geometry->SetVtkMatrixDeepCopy(vtk);
    return geometry;
}

kova::Geometry3D::Pointer imageGeometry(float slices) {
    kova::Geometry3D::Pointer geometry = kova::Geometry3D::New();
    const float bounds[6] = {0, 512, 0, 512, 0, slices};
    geometry->SetBounds(kova::BaseGeometry::BoundsArrayType(bounds));
    kova::Vector3D spacing;
    spacing[0] = 0.5f;
    spacing[1] = 0.5f;
    spacing[2] = 2.0f;
    geometry->SetSpacing(spacing);
    geometry->ImageGeometryOn();
    return geometry;
}

void setPointsProcessed(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * pointCount);
}

void BM_WorldToIndexCachedInverse(benchmark::State& state) {
    const std::vector<Point3D> points = randomPoints();
    kova::Geometry3D::Pointer geometry = obliqueGeometry();
    Point3D index;
    for (auto _ : state) {
        for (const Point3D& p : points) {
            geometry->WorldToIndex(p, index);
            benchmark::DoNotOptimize(index);
        }
    }
    setPointsProcessed(state);
}
BENCHMARK(BM_WorldToIndexCachedInverse)->Unit(benchmark::kMillisecond);

// The stock way: invert per point (into a reused transform object), then map.
void BM_WorldToIndexItkGetInversePerPoint(benchmark::State& state) {
    const std::vector<Point3D> points = randomPoints();
    kova::Geometry3D::Pointer geometry = obliqueGeometry();
    const AffineTransform3D* transform = geometry->GetIndexToWorldTransform();
    AffineTransform3D::Pointer inverse = AffineTransform3D::New();
    for (auto _ : state) {
        for (const Point3D& p : points) {
            transform->GetInverse(inverse);
            benchmark::DoNotOptimize(inverse->TransformPoint(p));
        }
    }
    setPointsProcessed(state);
}
BENCHMARK(BM_WorldToIndexItkGetInversePerPoint)->Unit(benchmark::kMillisecond);

// The same with a new inverse transform object per point, as a caller without a cache writes it.
void BM_WorldToIndexItkNewInversePerPoint(benchmark::State& state) {
    const std::vector<Point3D> points = randomPoints();
    kova::Geometry3D::Pointer geometry = obliqueGeometry();
    const AffineTransform3D* transform = geometry->GetIndexToWorldTransform();
    for (auto _ : state) {
        for (const Point3D& p : points) {
            AffineTransform3D::Pointer inverse = AffineTransform3D::New();
            transform->GetInverse(inverse);
            benchmark::DoNotOptimize(inverse->TransformPoint(p));
        }
    }
    setPointsProcessed(state);
}
BENCHMARK(BM_WorldToIndexItkNewInversePerPoint)->Unit(benchmark::kMillisecond);

void BM_IndexToWorld(benchmark::State& state) {
    const std::vector<Point3D> points = randomPoints();
    kova::Geometry3D::Pointer geometry = obliqueGeometry();
    Point3D world;
    for (auto _ : state) {
        for (const Point3D& p : points) {
            geometry->IndexToWorld(p, world);
            benchmark::DoNotOptimize(world);
        }
    }
    setPointsProcessed(state);
}
BENCHMARK(BM_IndexToWorld)->Unit(benchmark::kMillisecond);

void BM_IndexToWorldVtkMultiplyPoint(benchmark::State& state) {
    const std::vector<Point3D> points = randomPoints();
    kova::Geometry3D::Pointer geometry = obliqueGeometry();
    vtkMatrix4x4* matrix = geometry->GetVtkMatrix();
    double in[4] = {0, 0, 0, 1};
    double out[4];
    for (auto _ : state) {
        for (const Point3D& p : points) {
            in[0] = p[0];
            in[1] = p[1];
            in[2] = p[2];
            matrix->MultiplyPoint(in, out);
            benchmark::DoNotOptimize(out);
        }
    }
    setPointsProcessed(state);
}
BENCHMARK(BM_IndexToWorldVtkMultiplyPoint)->Unit(benchmark::kMillisecond);

// 400 slices asked for after every (untimed) re-initialisation, so each is made anew.
void BM_GetPlaneGeometryNewSlices(benchmark::State& state) {
    constexpr int slices = 400;
    kova::Geometry3D::Pointer image = imageGeometry(slices);
    kova::SlicedGeometry3D::Pointer stack = kova::SlicedGeometry3D::New();
    stack->InitializePlanes(image, kova::PlaneGeometry::Axial);
    const kova::Vector3D spacing = stack->GetSpacing();
    for (auto _ : state) {
        state.PauseTiming();
        stack->SetSpacing(spacing, true);
        state.ResumeTiming();
        for (int s = 1; s < slices; ++s)
            benchmark::DoNotOptimize(stack->GetPlaneGeometry(s));
    }
    state.counters["per_slice"] = benchmark::Counter(
        double(state.iterations()) * (slices - 1), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GetPlaneGeometryNewSlices)->Unit(benchmark::kMicrosecond);

void BM_InitializePlanes512x512x400(benchmark::State& state) {
    kova::Geometry3D::Pointer image = imageGeometry(400);
    kova::SlicedGeometry3D::Pointer stack = kova::SlicedGeometry3D::New();
    for (auto _ : state)
        stack->InitializePlanes(image, kova::PlaneGeometry::Axial);
}
BENCHMARK(BM_InitializePlanes512x512x400)->Unit(benchmark::kMicrosecond);

void BM_TimeGeometryInitializeTenSteps(benchmark::State& state) {
    kova::Geometry3D::Pointer geometry = obliqueGeometry();
    for (auto _ : state) {
        kova::ProportionalTimeGeometry::Pointer time = kova::ProportionalTimeGeometry::New();
        time->Initialize(geometry, 10);
        benchmark::DoNotOptimize(time.GetPointer());
    }
}
BENCHMARK(BM_TimeGeometryInitializeTenSteps)->Unit(benchmark::kMicrosecond);

// The same over an image's stack (each copy also copies its first plane).
void BM_TimeGeometryInitializeTenStepsOfAStack(benchmark::State& state) {
    kova::Geometry3D::Pointer image = imageGeometry(400);
    kova::SlicedGeometry3D::Pointer stack = kova::SlicedGeometry3D::New();
    stack->InitializePlanes(image, kova::PlaneGeometry::Axial);
    for (auto _ : state) {
        kova::ProportionalTimeGeometry::Pointer time = kova::ProportionalTimeGeometry::New();
        time->Initialize(stack, 10);
        benchmark::DoNotOptimize(time.GetPointer());
    }
}
BENCHMARK(BM_TimeGeometryInitializeTenStepsOfAStack)->Unit(benchmark::kMicrosecond);

// The display mapping the 2D benchmarks share: a 1000 × 1000 mm world on 400 × 300 units at
// 0.37 mm per unit from (12, 7) mm.
constexpr float displayScale = 0.37f;
constexpr float displayOriginX = 12;
constexpr float displayOriginY = 7;
constexpr unsigned int displayHeight = 300;

kova::DisplayGeometry::Pointer displayGeometry() {
    kova::PlaneGeometry::Pointer world = kova::PlaneGeometry::New();
    world->InitializeStandardPlane(1000, 1000, kova::Vector3D(1.0f));
    kova::DisplayGeometry::Pointer display = kova::DisplayGeometry::New();
    display->SetWorldGeometry(world);
    display->SetSizeInDisplayUnits(400, displayHeight, false);
    display->SetScaleFactor(displayScale);
    kova::Vector2D origin;
    origin[0] = displayOriginX;
    origin[1] = displayOriginY;
    display->SetOriginInMM(origin);
    return display;
}

std::vector<kova::Point2D> randomPoints2D() {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-500, 500);
    std::vector<kova::Point2D> points(pointCount);
    for (kova::Point2D& p : points) {
        p[0] = coordinate(random);
        p[1] = coordinate(random);
    }
    return points;
}

// Display to world as a stock transform: scale, then move by the origin.
vtkNew<vtkTransform> displayToWorldTransform() {
    vtkNew<vtkTransform> transform;
    transform->Translate(displayOriginX, displayOriginY, 0);
    transform->Scale(displayScale, displayScale, 1);
    return transform;
}

// World to upper-left display as a stock transform: move back by the origin, divide by the scale,
// flip y about the display height.
vtkNew<vtkTransform> worldToULDisplayTransform() {
    vtkNew<vtkTransform> transform;
    transform->Translate(0, displayHeight, 0);
    transform->Scale(1.0 / displayScale, -1.0 / displayScale, 1);
    transform->Translate(-displayOriginX, -displayOriginY, 0);
    return transform;
}

void runDisplayGeometry(benchmark::State& state,
                        void (kova::DisplayGeometry::*map)(const kova::Point2D&, kova::Point2D&) const) {
    const std::vector<kova::Point2D> points = randomPoints2D();
    kova::DisplayGeometry::Pointer display = displayGeometry();
    const kova::DisplayGeometry* mapping = display;
    kova::Point2D out;
    for (auto _ : state) {
        for (const kova::Point2D& p : points) {
            (mapping->*map)(p, out);
            benchmark::DoNotOptimize(out);
        }
    }
    setPointsProcessed(state);
}

void runVtkTransform(benchmark::State& state, vtkTransform* transform) {
    const std::vector<kova::Point2D> points = randomPoints2D();
    float in[3] = {0, 0, 0};
    float out[3];
    for (auto _ : state) {
        for (const kova::Point2D& p : points) {
            in[0] = p[0];
            in[1] = p[1];
            transform->TransformPoint(in, out);
            benchmark::DoNotOptimize(out);
        }
    }
    setPointsProcessed(state);
}

void runVtkMatrix(benchmark::State& state, vtkTransform* transform) {
    const std::vector<kova::Point2D> points = randomPoints2D();
    vtkMatrix4x4* matrix = transform->GetMatrix();
    float in[4] = {0, 0, 0, 1};
    float out[4];
    for (auto _ : state) {
        for (const kova::Point2D& p : points) {
            in[0] = p[0];
            in[1] = p[1];
            matrix->MultiplyPoint(in, out);
            benchmark::DoNotOptimize(out);
        }
    }
    setPointsProcessed(state);
}

void BM_DisplayToWorld(benchmark::State& state) {
    runDisplayGeometry(state, &kova::DisplayGeometry::DisplayToWorld);
}
BENCHMARK(BM_DisplayToWorld)->Unit(benchmark::kMillisecond);

void BM_DisplayToWorldVtkTransformTransformPoint(benchmark::State& state) {
    runVtkTransform(state, displayToWorldTransform());
}
BENCHMARK(BM_DisplayToWorldVtkTransformTransformPoint)->Unit(benchmark::kMillisecond);

void BM_DisplayToWorldVtkMatrixMultiplyPoint(benchmark::State& state) {
    runVtkMatrix(state, displayToWorldTransform());
}
BENCHMARK(BM_DisplayToWorldVtkMatrixMultiplyPoint)->Unit(benchmark::kMillisecond);

void BM_MMToULDisplay(benchmark::State& state) {
    runDisplayGeometry(state, &kova::DisplayGeometry::MMToULDisplay);
}
BENCHMARK(BM_MMToULDisplay)->Unit(benchmark::kMillisecond);

void BM_MMToULDisplayVtkTransformTransformPoint(benchmark::State& state) {
    runVtkTransform(state, worldToULDisplayTransform());
}
BENCHMARK(BM_MMToULDisplayVtkTransformTransformPoint)->Unit(benchmark::kMillisecond);

void BM_MMToULDisplayVtkMatrixMultiplyPoint(benchmark::State& state) {
    runVtkMatrix(state, worldToULDisplayTransform());
}
BENCHMARK(BM_MMToULDisplayVtkMatrixMultiplyPoint)->Unit(benchmark::kMillisecond);

// In by 1.25 and out again about the display centre; the refit runs and finds the view within limits.
void BM_DisplayZoomWithRefit(benchmark::State& state) {
    kova::DisplayGeometry::Pointer display = displayGeometry();
    kova::Point2D centre;
    centre[0] = 200;
    centre[1] = 150;
    bool in = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(display->Zoom(in ? 1.25f : 0.8f, centre));
        in = !in;
    }
}
BENCHMARK(BM_DisplayZoomWithRefit)->Unit(benchmark::kNanosecond);

// Out past the whole world: the refit zooms back in and re-centres every time.
void BM_DisplayZoomCorrectedByRefit(benchmark::State& state) {
    kova::DisplayGeometry::Pointer display = displayGeometry();
    display->Fit();
    kova::Point2D centre;
    centre[0] = 200;
    centre[1] = 150;
    for (auto _ : state)
        benchmark::DoNotOptimize(display->Zoom(0.5f, centre));
}
BENCHMARK(BM_DisplayZoomCorrectedByRefit)->Unit(benchmark::kNanosecond);

vtkSmartPointer<vtkPolyData> quad(double z) {
    vtkNew<vtkPoints> points;
    vtkNew<vtkCellArray> polygon;
    polygon->InsertNextCell(4);
    const double corners[4][3] = {{0, 0, z}, {10, 0, z}, {10, 5, z}, {0, 5, z}};
    for (const double* corner : corners)
        polygon->InsertCellPoint(points->InsertNextPoint(corner));
    vtkSmartPointer<vtkPolyData> mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(points);
    mesh->SetPolys(polygon);
    return mesh;
}

// Two 4-point meshes in turn at step 0, so every call stores a new mesh and recomputes the boxes.
void BM_SurfaceSetVtkPolyData(benchmark::State& state) {
    kova::Surface::Pointer surface = kova::Surface::New();
    const vtkSmartPointer<vtkPolyData> meshes[2] = {quad(0), quad(3)};
    unsigned int next = 0;
    for (auto _ : state) {
        surface->SetVtkPolyData(meshes[next], 0);
        next ^= 1u;
    }
}
BENCHMARK(BM_SurfaceSetVtkPolyData)->Unit(benchmark::kMicrosecond);

} // namespace
