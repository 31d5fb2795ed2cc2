// Helpers of the slice filters' tests: every element type the filters compute in with its scalar
// type number, images filled from value lists, and the pieces a filter cuts an extent into.
#pragma once

#include "minivtk/vtkQenThreadedImageAlgorithm.h"

#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace qen::test {

// Calls function.template operator()<T>(scalarType, name) for each element type: T is the type
// the image's array stores.
template <class Function>
void forEachElementType(Function&& function) {
    function.template operator()<char>(VTK_CHAR, "char");
    function.template operator()<signed char>(VTK_SIGNED_CHAR, "signed char");
    function.template operator()<unsigned char>(VTK_UNSIGNED_CHAR, "unsigned char");
    function.template operator()<short>(VTK_SHORT, "short");
    function.template operator()<unsigned short>(VTK_UNSIGNED_SHORT, "unsigned short");
    function.template operator()<int>(VTK_INT, "int");
    function.template operator()<unsigned int>(VTK_UNSIGNED_INT, "unsigned int");
    function.template operator()<long>(VTK_LONG, "long");
    function.template operator()<unsigned long>(VTK_UNSIGNED_LONG, "unsigned long");
    function.template operator()<long long>(VTK_LONG_LONG, "long long");
    function.template operator()<vtkIdType>(VTK_ID_TYPE, "id type");
    function.template operator()<unsigned long long>(VTK_UNSIGNED_LONG_LONG, "unsigned long long");
    function.template operator()<float>(VTK_FLOAT, "float");
    function.template operator()<double>(VTK_DOUBLE, "double");
}

// Whether the element type holds `value` exactly.
template <class T>
bool holds(double value) {
    if (!(value >= double(std::numeric_limits<T>::lowest()) &&
          value <= double(std::numeric_limits<T>::max())))
        return false;
    return double(T(value)) == value;
}

// An image of the extent whose scalars (of `components` per pixel) are `values`, x fastest.
template <class T>
vtkSmartPointer<vtkImageData> imageOf(int scalarType, const int extent[6], int components,
                                      const std::vector<T>& values) {
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetExtent(const_cast<int*>(extent));
    image->AllocateScalars(scalarType, components);
    EXPECT_EQ(size_t(image->GetNumberOfPoints()) * size_t(components), values.size());
    T* data = static_cast<T*>(image->GetScalarPointer());
    for (size_t i = 0; i < values.size() && i < size_t(image->GetNumberOfPoints()) * size_t(components); ++i)
        data[i] = values[i];
    return image;
}

template <class T>
std::vector<T> valuesOf(vtkImageData* image) {
    const T* data = static_cast<const T*>(image->GetScalarPointer());
    if (!data)
        return {};
    return std::vector<T>(data, data + image->GetNumberOfPoints() * image->GetNumberOfScalarComponents());
}

// The parts the filter cuts the extent into for its piece count: what each piece receives.
inline std::vector<std::vector<int>> piecesOf(vtkQenThreadedImageAlgorithm* filter, const int extent[6]) {
    std::vector<std::vector<int>> parts;
    int whole[6], part[6];
    std::copy(extent, extent + 6, whole);
    const int pieces = filter->GetNumberOfThreads();
    for (int piece = 0; piece < pieces; ++piece) {
        const int used = filter->SplitExtent(part, whole, piece, pieces);
        if (piece < used && part[1] >= part[0] && part[3] >= part[2] && part[5] >= part[4])
            parts.emplace_back(part, part + 6);
    }
    return parts;
}

} // namespace qen::test
