// Fuzz target for qen::util::barcode2String: a square luma plane of 1 to 512 pixels a side (two
// little-endian bytes give the side, the rest of the input repeats over the plane) read as a
// grey camera frame and as the luma of a YUV frame. Nothing may crash or throw.
#include "core/media/qenBarcode.h"
#include "core/media/qenImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
volatile size_t g_sink = 0;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every frame without a code logs two lines. QEN_FUZZ_LOG=1 keeps them, to follow one input.
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const int side = 1 + (int(data[0] | (data[1] << 8)) % 512);
    const uint8_t* plane = data + 2;
    const size_t planeSize = size - 2;
    for (qen::FormatID format : {201, 500}) {
        qen::Image frame(format, {side, side});
        unsigned char* luma = frame.m_planeData[0];
        for (size_t i = 0; i < size_t(side) * size_t(side); ++i)
            luma[i] = planeSize ? plane[i % planeSize] : 0;
        if (format == 500)
            std::memset(frame.m_planeData[1], 128, size_t(frame.m_planeBytes[1]));
        g_sink = g_sink + qen::util::barcode2String(&frame).size();
    }
    return 0;
}
