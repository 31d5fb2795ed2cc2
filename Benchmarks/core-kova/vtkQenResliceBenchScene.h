// The reslice benchmarks' scene: a 512 x 512 x 400 volume of 16-bit voxels held as cubes by the
// tests' cube owner (every cube in memory) and the same voxels held contiguously for the library's
// own filters, with the planes both are cut on: axial, sagittal, oblique and a 21-slice oblique slab.
#pragma once

#include "core/system/qenSystem.h"
#include "support/qenTestCubeVolume.h"

#include <vtkImageData.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkShortArray.h>
#include <vtkSmartPointer.h>

#include <cmath>
#include <memory>

namespace qen::bench {

inline constexpr int SizeX = 512, SizeY = 512, SizeZ = 400;

// The system singleton whose workers run the filters' pieces.
inline void ensureSystem() {
    if (!qen::internal::g_system)
        qen::System::initialize();
}

// The volume, its cubes all loaded, and the contiguous image over the same voxels; made once for
// every benchmark of the executable.
struct Scene {
    std::unique_ptr<qen::test::TestCubeVolume> volume;
    vtkSmartPointer<vtkImageData> image;

    Scene() {
        ensureSystem();
        volume = std::make_unique<qen::test::TestCubeVolume>(SizeX, SizeY, SizeZ, 2);
        volume->fillPattern();
        volume->loadAll();
        vtkNew<vtkShortArray> scalars;
        scalars->SetArray(reinterpret_cast<short*>(volume->voxels()), vtkIdType(SizeX) * SizeY * SizeZ, 1);
        image = vtkSmartPointer<vtkImageData>::New();
        image->SetExtent(0, SizeX - 1, 0, SizeY - 1, 0, SizeZ - 1);
        image->GetPointData()->SetScalars(scalars);
    }
};

inline Scene& scene() {
    static Scene instance;
    return instance;
}

enum PlaneKind { Axial, Sagittal, Oblique, ObliqueSlab };

// Direction cosines (as matrix columns) of 30 degrees about x, then 20 degrees about y.
inline void obliqueAxes(vtkMatrix4x4* axes) {
    const double rad = std::acos(-1.0) / 180.0;
    const double cx = std::cos(30 * rad), sx = std::sin(30 * rad);
    const double cy = std::cos(20 * rad), sy = std::sin(20 * rad);
    const double rotation[3][3] = {{cy, sy * sx, sy * cx}, {0, cx, -sx}, {-sy, cy * sx, cy * cx}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            axes->SetElement(r, c, rotation[r][c]);
}

// side: the output's width and height, centred on the same point for the oblique planes.
template <class Filter>
void configure(Filter* filter, PlaneKind kind, int side = 512) {
    vtkNew<vtkMatrix4x4> axes;
    int slices = 1;
    switch (kind) {
    case Axial:
        axes->SetElement(2, 3, 200.3);
        filter->SetOutputOrigin(-0.25, -0.25, 0);
        break;
    case Sagittal: {
        // Output x along input y, output y along input z.
        const double columns[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                axes->SetElement(r, c, columns[c][r]);
        axes->SetElement(0, 3, 256.3);
        filter->SetOutputOrigin(-0.25, -55.75, 0);
        break;
    }
    case ObliqueSlab:
        slices = 21;
        [[fallthrough]];
    case Oblique:
        obliqueAxes(axes);
        axes->SetElement(0, 3, 255.8);
        axes->SetElement(1, 3, 255.8);
        axes->SetElement(2, 3, 199.8);
        filter->SetOutputOrigin(0.25 - 0.5 * side, 0.25 - 0.5 * side, -0.5 * (slices - 1));
        break;
    }
    filter->SetResliceAxes(axes);
    filter->SetOutputSpacing(1, 1, 1);
    filter->SetOutputExtent(0, side - 1, 0, side - 1, 0, slices - 1);
    filter->SetOutputDimensionality(slices > 1 ? 3 : 2);
}

} // namespace qen::bench
