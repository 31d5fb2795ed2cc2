// Bits per element of every format code: the channel formats in four runs of ten (1 to 4
// channels), the packed pixel formats and the planar YUV layouts.
#include "core/types/qenFormat.h"

namespace qen::util {

int getFormatSizeBits(FormatID format) {
    // One channel of: int8, uint8, int16, uint16, int32, uint32, int64, uint64, float, double.
    static constexpr int kChannelBits[10] = {8, 8, 16, 16, 32, 32, 64, 64, 32, 64};
    // Runs start at 101, 121, 141 and 161 for 1, 2, 3 and 4 channels.
    if (format >= 101 && format <= 170) {
        const int offset = format - 101;
        if (offset % 20 < 10)
            return (offset / 20 + 1) * kChannelBits[offset % 20];
        return -1;
    }
    switch (format) {
    case 201: // luminance
    case 205: // alpha
        return 8;
    case 202: // luminance and alpha
    case 206: // RGB 5-6-5
    case 207: // RGBA 4-4-4-4
    case 208: // RGBA 5-5-5-1
        return 16;
    case 203: // RGB
    case 210: // BGR
        return 24;
    case 204: // RGBA
    case 209: // BGRA
        return 32;
    case 500: // planar YUV 4:2:0: a full luminance plane, two quarter-size chroma planes
    case 501:
    case 502:
    case 503:
        return 12;
    default:
        return -1;
    }
}

} // namespace qen::util
