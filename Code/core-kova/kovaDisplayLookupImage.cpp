// kova::MakeDisplayLookupImage: the two rounded rows of the lookup entries.
#include "core-kova/kovaDisplayLookupImage.h"

#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cmath>

namespace kova {

namespace {

// Entry 0.5 gives 127.75 with the offset 0.25 and 128.25 with 0.75, so the rows hold 127 and 128.
// NaN is sorted out first because clamping would let it through, and its conversion to an integer
// type is undefined.
unsigned char lookupByte(float entry, float offset) {
    if (std::isnan(entry))
        return 0;
    return static_cast<unsigned char>(std::clamp(std::floor(255.0f * entry + offset), 0.0f, 255.0f));
}

} // namespace

vtkSmartPointer<vtkImageData> MakeDisplayLookupImage(const std::vector<float>& entries) {
    auto image = vtkSmartPointer<vtkImageData>::New();
    if (entries.empty())
        return image;
    const int width = int(entries.size());
    image->SetDimensions(width, 2, 1);
    image->AllocateScalars(VTK_UNSIGNED_CHAR, 3);
    auto* bytes = static_cast<unsigned char*>(image->GetScalarPointer());
    const float offsets[2] = {0.25f, 0.75f};
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < width; ++column) {
            // VTK stores x fastest, so a texel lies row × width + column texels from the start, at
            // three bytes each.
            unsigned char* texel = bytes + (size_t(row) * size_t(width) + size_t(column)) * 3;
            std::fill(texel, texel + 3, lookupByte(entries[size_t(column)], offsets[row]));
        }
    }
    return image;
}

} // namespace kova
