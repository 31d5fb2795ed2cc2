// The numbers of the cube JPEG codecs: how many slices a cube's bytes hold, the scaling of grey
// samples into the 12 bits a JPEG image keeps and back, and the quality chosen per modality.
#pragma once

#include "core/types/qenFormat.h"
#include "core/types/qenString.h"

namespace qen::cubeJPEGUtil {

// Slices of 32 x 32 pixels in bytes of the format (3072 bytes a slice for 203, 2048 for 104);
// 0 for a format narrower than a byte or without a size.
int calculateNumberOfSlices(int bytes, FormatID format);

// Maps count samples with the volume's maximum maxValue onto 0..4095 (a maximum of 4095 or
// less than 16 keeps the scale of 4095 or 15), rounding to nearest.
void scale16To12Bit(unsigned short* dst, int count, const unsigned short* src, unsigned int maxValue);
// The inverse of scale16To12Bit, clamped to 0..65535.
void scale12To16Bit(unsigned short* dst, int count, const unsigned short* src, unsigned int maxValue);

// The JPEG quality of colour cubes: 100 for every modality.
int getCompressionRatioRGB8(const String& modality);
// The JPEG quality of grey cubes by the exact modality text: CR 37, CT 93, MR 87, NM 100,
// XA 31, any other 100.
int getCompressionRatioGray12(const String& modality);

} // namespace qen::cubeJPEGUtil
