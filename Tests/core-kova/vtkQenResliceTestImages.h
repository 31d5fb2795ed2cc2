// Images and planes for the reslicer's tests: the description of a test volume that the filter
// gets as input (its own memory holds a fill pattern that must never reach the output), the
// same volume held contiguously for the library's own reslicer, and the planes both are cut on.
#pragma once

#include "core-kova/qenResliceReference.h"
#include "core-kova/vtkQenImageReslice.h"
#include "support/qenTestCubeVolume.h"

#include <vtkImageData.h>
#include <vtkImageReslice.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkSmartPointer.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace qen::test {

// The byte the described input's own memory is filled with.
inline constexpr unsigned char InputFill = 0xEE;

struct VolumeGeometry {
    int lower[3] = {0, 0, 0};
    double spacing[3] = {0.5, 0.25, 2};
    double origin[3] = {-10, 4, 2.5};
};

// An image with the volume's extent, scalar type and components; its scalars hold InputFill (or
// the volume's voxels when `dense`).
inline vtkSmartPointer<vtkImageData> volumeImage(TestCubeVolume& volume, int scalarType, int components,
                                                 const VolumeGeometry& geometry, bool dense) {
    auto image = vtkSmartPointer<vtkImageData>::New();
    const int* size = volume.size();
    image->SetExtent(geometry.lower[0], geometry.lower[0] + size[0] - 1, geometry.lower[1],
                     geometry.lower[1] + size[1] - 1, geometry.lower[2], geometry.lower[2] + size[2] - 1);
    image->SetSpacing(geometry.spacing);
    image->SetOrigin(geometry.origin);
    image->AllocateScalars(scalarType, components);
    const size_t bytes = size_t(size[0]) * size_t(size[1]) * size_t(size[2]) * size_t(volume.bytesPerPixel());
    if (size_t(image->GetScalarSize()) * size_t(components) != size_t(volume.bytesPerPixel()))
        return nullptr;
    if (dense)
        std::memcpy(image->GetScalarPointer(), volume.voxels(), bytes);
    else
        std::memset(image->GetScalarPointer(), InputFill, bytes);
    return image;
}

inline std::vector<unsigned char> imageBytes(vtkImageData* image) {
    const auto* data = static_cast<const unsigned char*>(image->GetScalarPointer());
    if (!data)
        return {};
    const size_t size = size_t(image->GetNumberOfPoints()) * size_t(image->GetScalarSize()) *
                        size_t(image->GetNumberOfScalarComponents());
    return std::vector<unsigned char>(data, data + size);
}

// Direction cosines of a rotation about x by ax degrees, then about y by ay, then about z by az.
inline void rotation(double ax, double ay, double az, double out[9]) {
    const double rad = std::acos(-1.0) / 180.0;
    const double cx = std::cos(ax * rad), sx = std::sin(ax * rad);
    const double cy = std::cos(ay * rad), sy = std::sin(ay * rad);
    const double cz = std::cos(az * rad), sz = std::sin(az * rad);
    const double rx[9] = {1, 0, 0, 0, cx, -sx, 0, sx, cx};
    const double ry[9] = {cy, 0, sy, 0, 1, 0, -sy, 0, cy};
    const double rz[9] = {cz, -sz, 0, sz, cz, 0, 0, 0, 1};
    double ryx[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            ryx[3 * r + c] = 0;
            for (int k = 0; k < 3; ++k)
                ryx[3 * r + c] += ry[3 * r + k] * rx[3 * k + c];
        }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            out[3 * r + c] = 0;
            for (int k = 0; k < 3; ++k)
                out[3 * r + c] += rz[3 * r + k] * ryx[3 * k + c];
        }
}

// One output plane (or slab): the reslice axes (rotation rows, origin) and the output sampling.
struct Plane {
    std::string name;
    double rotation[9]; // row-major; its columns are the output axes
    double axesOrigin[3];
    double spacing[3];
    double origin[3];
    int extent[6];
    int dimensionality;
    bool oblique;

    vtkSmartPointer<vtkMatrix4x4> axes() const {
        auto matrix = vtkSmartPointer<vtkMatrix4x4>::New();
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                matrix->SetElement(r, c, rotation[3 * r + c]);
            matrix->SetElement(r, 3, axesOrigin[r]);
        }
        return matrix;
    }
    template <class Filter>
    void configure(Filter* filter) const {
        filter->SetResliceAxes(axes());
        filter->SetOutputSpacing(spacing[0], spacing[1], spacing[2]);
        filter->SetOutputOrigin(origin[0], origin[1], origin[2]);
        filter->SetOutputExtent(extent[0], extent[1], extent[2], extent[3], extent[4], extent[5]);
        filter->SetOutputDimensionality(dimensionality);
    }
};

// Axial (x-runs), sagittal (y-runs), coronal, two oblique planes and a 3-slice oblique slab, over
// the default geometry. The axis-aligned planes start at fractional coordinates away from any
// rounding boundary, partly outside the volume.
inline std::vector<Plane> testPlanes() {
    std::vector<Plane> planes;
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Plane axial{"axial", {}, {0, 0, 37.1}, {0.5, 0.25, 1}, {-12.15, 3.1, 0}, {0, 109, 0, 79, 0, 0}, 2, false};
    std::copy(identity, identity + 9, axial.rotation);
    planes.push_back(axial);
    // Output x along input y, output y along input z.
    Plane sagittal{"sagittal",
                   {0, 0, 1, 1, 0, 0, 0, 1, 0},
                   {10.85, 0, 0},
                   {0.25, 2, 1},
                   {3.675, -1.9, 0},
                   {0, 79, 0, 45, 0, 0},
                   2,
                   false};
    planes.push_back(sagittal);
    // Output x along input x, output y along input z.
    Plane coronal{"coronal",
                  {1, 0, 0, 0, 0, -1, 0, 1, 0},
                  {0, 12.35, 0},
                  {0.5, 2, 1},
                  {-11.35, -0.7, 0},
                  {0, 109, 0, 45, 0, 0},
                  2,
                  false};
    planes.push_back(coronal);
    Plane oblique{
        "oblique", {}, {14.9, 12.6, 41.3}, {0.5, 0.5, 1}, {-32.1, -31.7, 0}, {0, 127, 0, 127, 0, 0}, 2, true};
    rotation(30, 20, 0, oblique.rotation);
    planes.push_back(oblique);
    Plane second{"oblique2", {},  {12, 10, 35}, {0.37, 0.61, 1}, {-15, -20, 0}, {-20, 100, -10, 90, 0, 0},
                 2,          true};
    rotation(-40, 0, 17, second.rotation);
    planes.push_back(second);
    Plane slab = oblique;
    slab.name = "slab";
    slab.spacing[2] = 1.5;
    slab.origin[2] = -1.5;
    slab.extent[5] = 2;
    slab.dimensionality = 3;
    planes.push_back(slab);
    return planes;
}

// The index matrix of a filter after its information pass, as doubles.
inline void indexMatrixOf(vtkQenImageReslice* filter, double out[4][4]) {
    vtkMatrix4x4* index =
        filter->GetIndexMatrix(filter->GetInputInformation(), filter->GetOutputInformation(0));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = index->GetElement(r, c);
}

// The rule's output for a filter after its execution: its index matrix, its piece count.
inline ReferenceResult referenceOf(vtkQenImageReslice* filter, TestCubeVolume& volume, const int lower[3],
                                   const int extent[6]) {
    double m[4][4];
    indexMatrixOf(filter, m);
    return referenceReslice(m, lower, volume, extent, filter->GetNumberOfThreads());
}

} // namespace qen::test
