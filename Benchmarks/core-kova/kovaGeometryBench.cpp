// Cost of the geometry's hot paths against the stock calls they replace: world to index with the
// cached inverse against ITK's GetInverse + TransformPoint per point, index to world against
// vtkMatrix4x4::MultiplyPoint, planes made on demand, a stack through a volume, and a time geometry
// of ten steps.
#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaProportionalTimeGeometry.h"
#include "core-kova/kovaSlicedGeometry3D.h"

#include <benchmark/benchmark.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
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

} // namespace
