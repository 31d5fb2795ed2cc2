// Slice counts, 12-bit scaling and the quality table of the cube JPEG codecs.
#include "repo/cubeJPEG/qenCubeJPEGUtil.h"

#include <algorithm>

namespace qen::cubeJPEGUtil {

namespace {

// The scale's denominator: one above the maximum, at least 16.
double scaleRange(unsigned int maxValue) {
    // The addition happens in double, so a maximum of 0xFFFFFFFF gives 4294967296, not a wrapped
    // 0.
    return double(std::max(maxValue, 15u)) + 1.0;
}

unsigned short roundAndClamp(double value, double highest) {
    return static_cast<unsigned short>(std::clamp(value, 0.0, highest));
}

} // namespace

int calculateNumberOfSlices(int bytes, FormatID format) {
    const int bits = util::getFormatSizeBits(format);
    // For these widths bits / 8 is 0, and the division below would divide by zero.
    if (bits >= -7 && bits <= 7)
        return 0;
    // A trailing partial slice is dropped: 7000 bytes at 24 bits give 7000 / 3072 = 2.
    return bytes / ((bits / 8) * 1024);
}

void scale16To12Bit(unsigned short* dst, int count, const unsigned short* src, unsigned int maxValue) {
    const double factor = 4096.0 / scaleRange(maxValue);
    // The clamp matters at the top: with maximum 65535 the factor is 1/16, and 65535 becomes
    // 4096.4, cut to 4095.
    for (int i = 0; i < count; ++i)
        dst[i] = roundAndClamp(double(src[i]) * factor + 0.5, 4095.0);
}

void scale12To16Bit(unsigned short* dst, int count, const unsigned short* src, unsigned int maxValue) {
    const double factor = scaleRange(maxValue) / 4096.0;
    // With maximum 1023, 1023 was stored as 4092; here 4092 * 0.25 + 0.5 truncates back to 1023.
    for (int i = 0; i < count; ++i)
        dst[i] = roundAndClamp(double(src[i]) * factor + 0.5, 65535.0);
}

int getCompressionRatioRGB8(const String&) {
    return 100;
}

int getCompressionRatioGray12(const String& modality) {
    struct Row {
        const char* modality;
        int quality;
    };
    static constexpr Row qualities[] = {{"CR", 37}, {"CT", 93}, {"MR", 87}, {"NM", 100}, {"XA", 31}};
    for (const Row& row : qualities)
        if (modality == row.modality)
            return row.quality;
    return 100;
}

} // namespace qen::cubeJPEGUtil
