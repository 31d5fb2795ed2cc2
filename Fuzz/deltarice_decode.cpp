// Fuzz target for the DeltaRice cube decoder: byte 0 picks the format (bit 0: colour 203, else
// grey 104), bytes 1-3 the destination's size (little-endian, at most 128 KiB), the rest is the
// stream. The destination is exactly that size, so any write past it is caught. A stream that
// decodes must code again, and that stream decode to the same bytes.
#include "cube_fuzz_support.h"
#include "repo/qenDeltaRiceCodec.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    const int format = data[0] & 1 ? 203 : 104;
    const size_t len = (size_t(data[1]) | size_t(data[2]) << 8 | size_t(data[3]) << 16) & 0x1FFFF;
    std::vector<unsigned char> dst(len);
    const bool decoded =
        qen::util::uncompressDeltaRiceCodec(format, dst.data(), int(len), data + 4, int(size - 4));
    fuzz::keep(dst.data(), dst.size());
    if (!decoded) {
        for (unsigned char byte : dst)
            if (byte != 0)
                __builtin_trap();
        return 0;
    }
    std::vector<unsigned char> stream(len);
    const int coded = qen::util::compressDeltaRiceCodec(stream.data(), format, dst.data(), int(len));
    if (coded < 0)
        return 0;
    std::vector<unsigned char> again(len);
    if (!qen::util::uncompressDeltaRiceCodec(format, again.data(), int(len), stream.data(), coded) ||
        again != dst)
        __builtin_trap();
    return 0;
}
