// kova::MakeDisplayLookupImage: the image of the display-calibration lookup that the slice
// shaders read as their second texture: one column per lookup entry, two rows whose bytes round
// the entry down and up, so the shaders' checkerboard between the rows dithers to the entry.
#pragma once

#include <vtkSmartPointer.h>

#include <vector>

class vtkImageData;

namespace kova {

// N × 2 texels of three unsigned chars for N entries in 0..1: column i holds entry v in all three
// channels, row 0 as floor(255·v + 0.25) and row 1 as floor(255·v + 0.75), each clamped to 0..255
// (a NaN entry counts as 0). No entries give an empty image.
vtkSmartPointer<vtkImageData> MakeDisplayLookupImage(const std::vector<float>& entries);

} // namespace kova
